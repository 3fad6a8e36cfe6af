# The Debian package (cpack -G DEB in the build folder): what `cmake --install` puts under the
# prefix, with install and removal scripts that register Corvane.so in the machine store, so
# that every user can run corvane right after installing. Build it from a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr: the package installs under the configured prefix (the installed
# files and the compiled-in machine store, <sysconfdir>/automation/registry, must agree).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: installs under ${CMAKE_INSTALL_PREFIX}; "
                 "configure with -DCMAKE_INSTALL_PREFIX=/usr for a package of the system")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "process tables as an in-process automation library, with a viewer and a command-line client")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Corvane answers one automation call, Processes, with tables of the running processes, a\n"
  "process's details, memory counters and modules, and the loaded kernel drivers. corvane is a\n"
  "command-line client of it, Test a Qt viewer, regsvr the registration tool of its runtime,\n"
  "corvane-exporter a Prometheus exporter with a systemd unit.")
# The debugging information stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <corvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Dependencies on the C, C++ and Qt 6 runtime packages, from what the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform modules need libpsapi_core.so beside them, which the package itself holds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/${AUTOMATION_INSTALL_PLATFORM_FOLDER}")

# The Python modules are built for one version of python3; the rest of the package needs none.
if(TARGET automation_python)
  get_target_property(corvane_python_version automation_python CORVANE_PYTHON_VERSION)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" corvane_python_minor "${corvane_python_version}")
  math(EXPR corvane_python_next "${corvane_python_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "python3 (>= ${corvane_python_version}), python3 (<< 3.${corvane_python_next})")
endif()

set(corvane_regsvr "${CMAKE_INSTALL_FULL_BINDIR}/regsvr")
set(corvane_module "${CMAKE_INSTALL_FULL_LIBDIR}/corvane/Corvane.so")
foreach(script postinst prerm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/${script}.in
    ${CMAKE_BINARY_DIR}/package/debian/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
endforeach()
# The exporter's defaults file is the operator's to edit: an upgrade keeps their changes.
file(WRITE ${CMAKE_BINARY_DIR}/package/debian/conffiles "${CORVANE_DEFAULTS_FILE}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/package/debian/postinst ${CMAKE_BINARY_DIR}/package/debian/prerm
  ${CMAKE_BINARY_DIR}/package/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
