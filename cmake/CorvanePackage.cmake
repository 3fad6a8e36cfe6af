# The Debian packages (cpack -G DEB in the build folder), one for each install component
# (CorvaneInstall.cmake), split as Debian splits a library and its programs:
#   libautomation1     runtime      the automation runtime, named after its soname, with its
#                                   platform modules; shlibs and the ldconfig trigger
#   libautomation-dev  development  headers, the CMake package and the pkg-config file
#   corvane            corvane      Corvane.so, corvane and automation-regsvr; its install and
#                                   removal scripts register Corvane.so in the machine store,
#                                   so that every user can run corvane right after installing
#   corvane-viewer     viewer       the viewer, with Qt, its desktop entry and icon
#   python3-corvane    python       the Python package for the python3 it was built for
#   corvane-exporter   exporter     the metrics exporter with its systemd unit (exporter/)
# The packages between them depend on the exact version. A component that has no install rule
# in this tree makes no package. Build them from a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr: they install under the configured prefix (the installed files
# and the compiled-in machine store, <sysconfdir>/automation/registry, must agree).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages: install under ${CMAKE_INSTALL_PREFIX}; "
                 "configure with -DCMAKE_INSTALL_PREFIX=/usr for packages of the system")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_PACKAGE_SOURCE corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project owns no mail domain: an address in one reserved for such use.
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The debugging information stays in the build folder.
set(CPACK_STRIP_FILES ON)
# Dependencies on the C, C++, Qt 6 and other system libraries, from what the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform modules need libpsapi_core.so beside them, which the runtime's package holds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/${AUTOMATION_INSTALL_PLATFORM_FOLDER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# corvane_package(COMPONENT c NAME n SECTION s SUMMARY line DESCRIPTION text
#                 [DEPENDS ...] [RECOMMENDS ...]): one package's control fields. DEPENDS are on
# this build's own packages, by component, at this exact version; RECOMMENDS are as written.
set(corvane_version ${PROJECT_VERSION})
function(corvane_package)
  cmake_parse_arguments(P "" "COMPONENT;NAME;SECTION;SUMMARY;DESCRIPTION" "DEPENDS;RECOMMENDS"
    ${ARGN})
  string(TOUPPER "${P_COMPONENT}" C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME "${P_NAME}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION "${P_SECTION}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_DESCRIPTION "${P_SUMMARY}\n${P_DESCRIPTION}" PARENT_SCOPE)
  set(depends)
  foreach(component IN LISTS P_DEPENDS)
    string(TOUPPER "${component}" D)
    list(APPEND depends "${CPACK_DEBIAN_${D}_PACKAGE_NAME} (= ${corvane_version})")
  endforeach()
  list(JOIN depends ", " depends)
  set(CPACK_DEBIAN_${C}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  list(JOIN P_RECOMMENDS ", " recommends)
  set(CPACK_DEBIAN_${C}_PACKAGE_RECOMMENDS "${recommends}" PARENT_SCOPE)
endfunction()

get_target_property(automation_soversion automation_installed SOVERSION)
corvane_package(COMPONENT runtime NAME libautomation${automation_soversion} SECTION libs
  SUMMARY "automation runtime of Corvane: values, interfaces, registration, activation"
  DESCRIPTION [[
The in-process automation runtime that Corvane and its clients stand on:
values, interfaces, type libraries, the users' and the machine's
registration stores, the activation of registered servers through a loader
that loads only what no other user can change, and dispatch. It also holds
the platform modules psapi.so and kernel32.so, the process-status entries
over /proc that servers bind by name.]])
corvane_package(COMPONENT corvane NAME corvane SECTION utils
  DEPENDS runtime RECOMMENDS bash-completion
  SUMMARY "process tables as an in-process automation library, and its shell program"
  DESCRIPTION [[
Corvane answers one automation call, Processes, with tables of the running
processes, a process's details, memory counters and modules, and the loaded
kernel drivers. This package holds the library Corvane.so, registered for
every user when it is installed; the shell program corvane, which prints
those tables as text, JSON or CSV; and automation-regsvr, the registration
tool of the automation runtime.]])
corvane_package(COMPONENT development NAME libautomation-dev SECTION libdevel
  DEPENDS runtime corvane
  SUMMARY "automation runtime of Corvane: development files"
  DESCRIPTION [[
The headers of the automation runtime and of the Corvane library
(corvane/corvane.h), the CMake package (find_package(Corvane),
Corvane::automation, Corvane::headers) and the pkg-config file corvane.pc,
for C++ programs that create Corvane.OLEPerformance through its
registration.]])
corvane_package(COMPONENT viewer NAME corvane-viewer SECTION utils
  DEPENDS runtime corvane
  SUMMARY "desktop viewer of processes, modules, memory counters and drivers"
  DESCRIPTION [[
Test, the desktop viewer (Qt 6) of Corvane, installed as corvane-viewer: the
running processes as a tree, each with its modules and memory counters, the
table of the node last clicked beside it, and a window of the kernel's
loaded drivers. It has an entry in the desktop's menus.]])
# The Python extension is built for one version of python3.
if(TARGET automation_python)
  get_target_property(corvane_python_version automation_python CORVANE_PYTHON_VERSION)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" corvane_python_minor "${corvane_python_version}")
  math(EXPR corvane_python_next "${corvane_python_minor} + 1")
  corvane_package(COMPONENT python NAME python3-corvane SECTION python
    DEPENDS runtime corvane
    SUMMARY "Corvane's process tables as Python dicts"
    DESCRIPTION [[
The Python package corvane: Corvane's tables of processes, details, memory
counters, modules and drivers as dicts, with corvane.NoSuchProcess and
corvane.AccessDenied as psutil users know them, and corvane.automation, a
late-bound client of the automation runtime.]])
  string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    ", python3 (>= ${corvane_python_version}), python3 (<< 3.${corvane_python_next})")
endif()
corvane_package(COMPONENT exporter NAME corvane-exporter SECTION net
  DEPENDS runtime corvane
  SUMMARY "Corvane's process tables as Prometheus metrics"
  DESCRIPTION [[
corvane-exporter serves Corvane's tables of processes and their memory
counters as metrics for Prometheus, grouped by process name, from a systemd
service that runs without a display and without Qt.]])

# Maintainer scripts and control files, from cmake/package/ into build/package/debian/.
set(debian ${CMAKE_BINARY_DIR}/package/debian)
set(corvane_module "${CMAKE_INSTALL_FULL_LIBDIR}/corvane/Corvane.so")
get_property(machine_store GLOBAL PROPERTY AUTOMATION_MACHINE_STORE_PATH)
file(RELATIVE_PATH platform_folder /
  "${CMAKE_INSTALL_FULL_LIBDIR}/${AUTOMATION_INSTALL_PLATFORM_FOLDER}")
set(python_cache "${CMAKE_INSTALL_PREFIX}/${CORVANE_INSTALL_PYTHONDIR}/corvane/__pycache__")
# corvane_control_files(COMPONENT c FILES name...): cmake/package/<c>.<name>[.in] configured
# into the package's control files.
function(corvane_control_files)
  cmake_parse_arguments(F "" "COMPONENT" "FILES" ${ARGN})
  string(TOUPPER "${F_COMPONENT}" C)
  set(package "${CPACK_DEBIAN_${C}_PACKAGE_NAME}")
  set(files)
  foreach(name IN LISTS F_FILES)
    set(source ${CMAKE_CURRENT_LIST_DIR}/package/${F_COMPONENT}.${name})
    if(EXISTS ${source}.in)
      set(source ${source}.in)
    endif()
    configure_file(${source} ${debian}/${F_COMPONENT}/${name} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
    list(APPEND files ${debian}/${F_COMPONENT}/${name})
  endforeach()
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA "${files}" PARENT_SCOPE)
endfunction()
# The runtime's shlibs, which outside packages built against it take their dependency from
# (any later libautomation1 serves them), and the trigger that runs ldconfig: no maintainer
# script. So CPack must not inspect its binaries itself, which would write ldconfig calls into
# scripts of its own; the dependencies of the runtime are read at packaging time instead
# (package/DebianFiles.cmake).
set(runtime_package ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME})
file(WRITE ${debian}/runtime/shlibs
  "libautomation ${automation_soversion} ${runtime_package} (>= ${corvane_version})\n")
corvane_control_files(COMPONENT runtime FILES triggers)
list(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${debian}/runtime/shlibs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
# Lintian overrides, each with the reason why the tag does not apply (the staged packages get
# them in DebianFiles.cmake).
foreach(component runtime corvane)
  string(TOUPPER "${component}" C)
  set(package "${CPACK_DEBIAN_${C}_PACKAGE_NAME}")
  file(RELATIVE_PATH module_path / "${corvane_module}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/${component}.lintian-overrides
    ${debian}/${component}/lintian-overrides @ONLY)
endforeach()
corvane_control_files(COMPONENT corvane FILES postinst prerm postrm)
# The purge script on stores of the test's own (root only: skipped for anyone else).
add_test(NAME corvane_postrm_purge
  COMMAND ${PROJECT_SOURCE_DIR}/tests/package/postrm-test ${debian}/corvane/postrm)
set_tests_properties(corvane_postrm_purge PROPERTIES LABELS "package" SKIP_RETURN_CODE 77)
corvane_control_files(COMPONENT python FILES postinst prerm)

# At packaging time, once every component is staged: each package's copyright and changelog,
# the runtime's lintian overrides and dependencies, the conffiles of what a package installs
# under /etc, and the scripts that enable and start the exporter's systemd units.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package/DebianFiles.cmake)
set(CPACK_CORVANE_PACKAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/package)
set(CPACK_CORVANE_DEBIAN_FILES ${debian})
set(CPACK_CORVANE_STRIP ${CMAKE_STRIP})
set(CPACK_CORVANE_COMPONENTS runtime development corvane viewer python exporter)

include(CPack)
