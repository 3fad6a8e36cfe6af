# What `cmake --install` puts under the prefix: bin/ corvane, corvane-exporter, regsvr, Test;
# the exporter's systemd unit, its defaults file and Prometheus rules; lib/ the runtime
# libautomation.so.1; lib/automation/platform/ the platform modules (the stand-in for the
# system folder); lib/corvane/Corvane.so; include/automation/, include/corvane/; the CMake
# package (Corvane::automation, Corvane::headers) and the pkg-config file; the man pages and the
# bash completion. Every installed file finds what it needs relative to itself, so an install
# may be moved as a whole; only the machine store's path is absolute (compiled into the
# runtime: <sysconfdir>/automation/registry), and the paths that the exporter's unit names.
include(CMakePackageConfigHelpers)

# Installing (and cpack) takes what was built and builds nothing: build first, the whole tree
# or the target `installable`.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CORVANE_INSTALL_PLATFORMDIR "${CMAKE_INSTALL_LIBDIR}/${AUTOMATION_INSTALL_PLATFORM_FOLDER}")
set(CORVANE_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/corvane")
set(CORVANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Corvane")

# $ORIGIN-relative search paths from each installed folder to lib/.
file(RELATIVE_PATH bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
file(RELATIVE_PATH module_to_lib "${CMAKE_INSTALL_FULL_LIBDIR}/corvane"
     "${CMAKE_INSTALL_FULL_LIBDIR}")

# corvane_search_path(PATH path DESTINATION dir [BUILD path] [COMPONENT name] TARGETS
# targets...): the search
# path that the installed files get, after their install() rule. In the build tree every
# program and module lies in the build folder, so they search that folder alone ($ORIGIN, or
# BUILD): a path relative to $ORIGIN that leaves the build tree would search a folder of
# someone else's (for a build in /tmp/b, /tmp or /tmp/lib). CMake's own rewrite leaves empty
# entries for room, which the dynamic loader takes for the current folder; here the build
# tree's path is lengthened with "/." instead (nothing to the loader), and the install writes
# the installed path over it.
function(corvane_search_path)
  cmake_parse_arguments(S "" "PATH;DESTINATION;BUILD;COMPONENT" "TARGETS" ${ARGN})
  set(component)
  if(DEFINED S_COMPONENT)
    set(component COMPONENT ${S_COMPONENT})
  endif()
  set(build "$ORIGIN")
  if(DEFINED S_BUILD)
    set(build "${S_BUILD}")
  endif()
  if(S_PATH STREQUAL "")
    set(build "")
  endif()
  string(LENGTH "${S_PATH}" wanted)
  string(LENGTH "${build}" length)
  while(length LESS wanted)
    string(APPEND build "/.")
    math(EXPR length "${length} + 2")
  endwhile()
  set_target_properties(${S_TARGETS} PROPERTIES INSTALL_RPATH "${build}" BUILD_WITH_INSTALL_RPATH ON)
  if(NOT build STREQUAL S_PATH)
    set(folder "${S_DESTINATION}")
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder "\${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    foreach(target IN LISTS S_TARGETS)
      install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}${folder}/$<TARGET_FILE_NAME:${target}>\"
        NEW_RPATH \"${S_PATH}\")" ${component})
    endforeach()
  endif()
endfunction()

# The runtime, with its soname link (libautomation.so.1) and the link that -lautomation finds.
# It needs nothing but the C and C++ libraries: no search path.
install(TARGETS automation_installed EXPORT CorvaneTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
corvane_search_path(PATH "" DESTINATION "${CMAKE_INSTALL_LIBDIR}" TARGETS automation_installed)

set(corvane_programs corvane regsvr)
if(TARGET Test)
  list(APPEND corvane_programs Test)
endif()
# $ORIGIN first: the build tree's runtime lies beside the programs.
install(TARGETS ${corvane_programs} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
corvane_search_path(PATH "$ORIGIN:$ORIGIN/${bin_to_lib}" DESTINATION "${CMAKE_INSTALL_BINDIR}"
  TARGETS ${corvane_programs})

# corvane-exporter and what runs it as a service (the systemd unit, its defaults file) and the
# Prometheus rules over its series: a component of their own, for a package of their own.
set(CORVANE_INSTALL_SYSTEMDDIR "lib/systemd/system" CACHE STRING
  "Where the systemd unit goes, relative to the prefix")
set(CORVANE_DEFAULTS_FILE "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/corvane-exporter")
set(CORVANE_EXPORTER_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}/corvane-exporter")
configure_file(${PROJECT_SOURCE_DIR}/exporter/service/corvane-exporter.service.in
  ${CMAKE_BINARY_DIR}/package/corvane-exporter.service @ONLY)
install(TARGETS corvane-exporter RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT exporter)
corvane_search_path(PATH "$ORIGIN:$ORIGIN/${bin_to_lib}" DESTINATION "${CMAKE_INSTALL_BINDIR}"
  COMPONENT exporter TARGETS corvane-exporter)
install(FILES ${CMAKE_BINARY_DIR}/package/corvane-exporter.service
  DESTINATION "${CORVANE_INSTALL_SYSTEMDDIR}" COMPONENT exporter)
install(FILES ${PROJECT_SOURCE_DIR}/exporter/service/corvane-exporter.default
  DESTINATION "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default" RENAME corvane-exporter
  COMPONENT exporter)
install(FILES ${PROJECT_SOURCE_DIR}/exporter/prometheus/corvane-exporter.rules.yml
  DESTINATION "${CMAKE_INSTALL_DATADIR}/corvane-exporter" COMPONENT exporter)

# The platform modules and the handle table they share; bound by name from this folder only.
install(TARGETS psapi kernel32 psapi_core
  LIBRARY DESTINATION "${CORVANE_INSTALL_PLATFORMDIR}")
corvane_search_path(PATH "$ORIGIN" DESTINATION "${CORVANE_INSTALL_PLATFORMDIR}"
  TARGETS psapi kernel32 psapi_core)

install(TARGETS Corvane LIBRARY DESTINATION "${CORVANE_INSTALL_MODULEDIR}")
corvane_search_path(PATH "$ORIGIN:$ORIGIN/${module_to_lib}"
  DESTINATION "${CORVANE_INSTALL_MODULEDIR}" TARGETS Corvane)

# The Python package corvane (python/): its modules, type stubs and py.typed marker, with the
# extension corvane.automation inside it, where Debian's python3 looks:
# lib/python3/dist-packages for /usr, lib/python3.N/dist-packages for /usr/local, else the
# standard site folder under the prefix (lib/python3.N/site-packages, on PYTHONPATH).
# -DCORVANE_INSTALL_PYTHONDIR=DIR (relative to the prefix) chooses another. (pip installs the
# same package into a virtual environment through setup.py, against an installed runtime.)
if(TARGET automation_python)
  get_target_property(corvane_python_version automation_python CORVANE_PYTHON_VERSION)
  if(NOT CORVANE_INSTALL_PYTHONDIR)
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
      set(CORVANE_INSTALL_PYTHONDIR "lib/python3/dist-packages")
    elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
      set(CORVANE_INSTALL_PYTHONDIR "lib/python${corvane_python_version}/dist-packages")
    else()
      set(CORVANE_INSTALL_PYTHONDIR "lib/python${corvane_python_version}/site-packages")
    endif()
  endif()
  set(corvane_python_package_dir "${CORVANE_INSTALL_PYTHONDIR}/corvane")
  file(RELATIVE_PATH python_to_lib "${CMAKE_INSTALL_PREFIX}/${corvane_python_package_dir}"
       "${CMAKE_INSTALL_FULL_LIBDIR}")
  # In the build tree the build folder, above build/python/corvane/, by its absolute path.
  set(python_install_rpath "$ORIGIN/${python_to_lib}")
  string(REGEX REPLACE "/$" "" python_install_rpath "${python_install_rpath}")
  install(TARGETS automation_python LIBRARY DESTINATION "${corvane_python_package_dir}")
  corvane_search_path(PATH "${python_install_rpath}" BUILD "${CMAKE_BINARY_DIR}"
    DESTINATION "${corvane_python_package_dir}" TARGETS automation_python)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/corvane
    DESTINATION "${CORVANE_INSTALL_PYTHONDIR}"
    FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed")
  # The bytecode that python3 writes there at root's first import, which the package's removal
  # script deletes (cmake/package/prerm.in).
  set(corvane_python_cache
      "${CMAKE_INSTALL_PREFIX}/${corvane_python_package_dir}/__pycache__")
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/automation/include/automation
                  ${PROJECT_SOURCE_DIR}/library/include/corvane
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" FILES_MATCHING PATTERN "*.h")

# Corvane::headers: the runtime's and the library's headers alone, for code that only needs the
# declarations; Corvane::automation brings the same folder with the runtime to link.
add_library(corvane_installed_headers INTERFACE)
target_include_directories(corvane_installed_headers INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(corvane_installed_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS corvane_installed_headers EXPORT CorvaneTargets)

install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION "${CORVANE_INSTALL_CMAKEDIR}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/CorvaneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/CorvaneConfig.cmake
  INSTALL_DESTINATION "${CORVANE_INSTALL_CMAKEDIR}"
  PATH_VARS CORVANE_INSTALL_MODULEDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/CorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/CorvaneConfig.cmake
              ${CMAKE_BINARY_DIR}/package/CorvaneConfigVersion.cmake
  DESTINATION "${CORVANE_INSTALL_CMAKEDIR}")

# pkg-config: the prefix is found from the file's own folder, so a moved install still works.
file(RELATIVE_PATH pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
file(RELATIVE_PATH pc_libdir "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_FULL_LIBDIR}")
file(RELATIVE_PATH pc_includedir "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/corvane.pc.in
  ${CMAKE_BINARY_DIR}/package/corvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/corvane.pc
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# Man pages (docs/man/*.1) and the completion of corvane, where the tree has them.
file(GLOB corvane_man_pages ${PROJECT_SOURCE_DIR}/docs/man/*.1)
if(corvane_man_pages)
  install(FILES ${corvane_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/cli/completion/corvane.bash)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/corvane.bash
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME corvane)
endif()

# Everything that the install takes, and nothing else (scripts/consumer-test builds this).
add_custom_target(installable)
add_dependencies(installable automation_installed ${corvane_programs} corvane-exporter psapi
  kernel32 psapi_core Corvane)
if(TARGET automation_python)
  add_dependencies(installable automation_python)
endif()

include(CorvanePackage)
