# What `cmake --install` puts under the prefix: bin/ corvane, automation-regsvr (the build
# tree's regsvr), corvane-viewer (the build tree's Test); lib/ the runtime libautomation.so.1;
# lib/automation/platform/ the platform modules (the stand-in for the system folder);
# lib/corvane/Corvane.so; include/automation/, include/corvane/; the CMake package
# (Corvane::automation, Corvane::headers) and the pkg-config file; the man pages, compressed,
# and the bash completion; the viewer's desktop entry, icon and AppStream metadata. Every
# installed file finds what it needs relative to itself, so an install may be moved as a whole;
# only the machine store's path is absolute (compiled into the runtime:
# <sysconfdir>/automation/registry).
#
# Each rule belongs to one component, and each component becomes one Debian package
# (CorvanePackage.cmake): runtime (libautomation1), development (libautomation-dev), corvane
# (the library, corvane and automation-regsvr), viewer (corvane-viewer), python
# (python3-corvane), exporter (corvane-exporter: the program, its systemd unit, its defaults
# file and the Prometheus rules over its series).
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

# corvane_search_path(PATH path DESTINATION dir COMPONENT component [BUILD path] [NAME name]
#                     TARGETS targets...): the search path that the installed files get, after
# their install() rule (NAME: the installed file's name, for one target installed under another
# name than the build tree's; LIBDIR_ONLY: the path leads to lib/ alone, which an install into
# /usr leaves out, as the dynamic loader finds lib/ there by its cache, where each folder of a
# search path first costs a failed probe of each of its hardware subfolders). In the build tree every
# program and module lies in the build folder, so they search that folder alone ($ORIGIN, or
# BUILD): a path relative to $ORIGIN that leaves the build tree would search a folder of
# someone else's (for a build in /tmp/b, /tmp or /tmp/lib). CMake's own rewrite leaves empty
# entries for room, which the dynamic loader takes for the current folder; here the build
# tree's path is lengthened with "/." instead (nothing to the loader), and the install writes
# the installed path over it.
function(corvane_search_path)
  cmake_parse_arguments(S "LIBDIR_ONLY" "PATH;DESTINATION;BUILD;COMPONENT;NAME" "TARGETS" ${ARGN})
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
      set(name "$<TARGET_FILE_NAME:${target}>")
      if(DEFINED S_NAME)
        set(name "${S_NAME}")
      endif()
      set(file "\$ENV{DESTDIR}${folder}/${name}")
      set(rewrite "file(RPATH_SET FILE \"${file}\" NEW_RPATH \"${S_PATH}\")")
      if(S_LIBDIR_ONLY)
        set(rewrite "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
            file(RPATH_REMOVE FILE \"${file}\")
          else()
            ${rewrite}
          endif()")
      endif()
      install(CODE "${rewrite}" COMPONENT ${S_COMPONENT})
    endforeach()
  endif()
endfunction()

# The runtime, with its soname link (libautomation.so.1); the link that -lautomation finds is
# the development files'. It needs nothing but the C and C++ libraries: no search path.
install(TARGETS automation_installed EXPORT CorvaneTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development)
corvane_search_path(PATH "" DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime
  TARGETS automation_installed)

# corvane_install_program(TARGET target NAME name COMPONENT component): a program of the build
# tree installed in bin/ under the name it has on the PATH, stripped as install(TARGETS) strips
# (cmake --install --strip, and cpack); it finds the runtime in lib/ (in the build tree,
# beside it).
function(corvane_install_program)
  cmake_parse_arguments(P "" "TARGET;NAME;COMPONENT" "" ${ARGN})
  install(PROGRAMS $<TARGET_FILE:${P_TARGET}> DESTINATION "${CMAKE_INSTALL_BINDIR}"
    RENAME ${P_NAME} COMPONENT ${P_COMPONENT})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${P_NAME}\")
    endif()" COMPONENT ${P_COMPONENT})
  corvane_search_path(PATH "$ORIGIN/${bin_to_lib}" DESTINATION "${CMAKE_INSTALL_BINDIR}"
    COMPONENT ${P_COMPONENT} NAME ${P_NAME} TARGETS ${P_TARGET} LIBDIR_ONLY)
endfunction()

# On the PATH each name says whose it is: the shell program corvane, the runtime's registration
# tool automation-regsvr (regsvr in the build tree), the viewer corvane-viewer (Test).
set(corvane_programs corvane regsvr)
corvane_install_program(TARGET corvane NAME corvane COMPONENT corvane)
corvane_install_program(TARGET regsvr NAME automation-regsvr COMPONENT corvane)
if(TARGET Test)
  list(APPEND corvane_programs Test)
  corvane_install_program(TARGET Test NAME corvane-viewer COMPONENT viewer)
endif()

# corvane-exporter and what runs it as a service (the systemd unit, its defaults file) and the
# Prometheus rules over its series: a component of their own, for a package of their own.
set(CORVANE_INSTALL_SYSTEMDDIR "lib/systemd/system" CACHE STRING
  "Where the systemd unit goes, relative to the prefix")
set(CORVANE_DEFAULTS_FILE "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/corvane-exporter")
set(CORVANE_EXPORTER_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}/corvane-exporter")
configure_file(${PROJECT_SOURCE_DIR}/exporter/service/corvane-exporter.service.in
  ${CMAKE_BINARY_DIR}/package/corvane-exporter.service @ONLY)
install(TARGETS corvane-exporter RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT exporter)
corvane_search_path(PATH "$ORIGIN/${bin_to_lib}" DESTINATION "${CMAKE_INSTALL_BINDIR}"
  COMPONENT exporter TARGETS corvane-exporter LIBDIR_ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/corvane-exporter.service
  DESTINATION "${CORVANE_INSTALL_SYSTEMDDIR}" COMPONENT exporter)
# The defaults file's folder follows the prefix of the install, not of the configuration: /etc
# for /usr (as GNUInstallDirs has it), else etc/ inside the prefix. Never a folder outside the
# prefix that a `cmake --install --prefix` elsewhere would write into behind its back
# (file(INSTALL) puts DESTDIR in front itself, as for cpack's staging).
install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(corvane_defaults_folder \"/etc/default\")
    else()
      set(corvane_defaults_folder \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/default\")
    endif()
    file(INSTALL \"${PROJECT_SOURCE_DIR}/exporter/service/corvane-exporter.default\"
      DESTINATION \"\${corvane_defaults_folder}\" RENAME corvane-exporter
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
  COMPONENT exporter)
install(FILES ${PROJECT_SOURCE_DIR}/exporter/prometheus/corvane-exporter.rules.yml
  DESTINATION "${CMAKE_INSTALL_DATADIR}/corvane-exporter" COMPONENT exporter)

# The platform modules and the handle table they share; bound by name from this folder only.

# The platform modules and the handle table they share; bound by name from this folder only,
# which the runtime finds beside itself: they are the runtime's.
install(TARGETS psapi kernel32 psapi_core
  LIBRARY DESTINATION "${CORVANE_INSTALL_PLATFORMDIR}" COMPONENT runtime)
corvane_search_path(PATH "$ORIGIN" DESTINATION "${CORVANE_INSTALL_PLATFORMDIR}"
  COMPONENT runtime TARGETS psapi kernel32 psapi_core)

install(TARGETS Corvane LIBRARY DESTINATION "${CORVANE_INSTALL_MODULEDIR}" COMPONENT corvane)
corvane_search_path(PATH "$ORIGIN:$ORIGIN/${module_to_lib}"
  DESTINATION "${CORVANE_INSTALL_MODULEDIR}" COMPONENT corvane TARGETS Corvane)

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
  install(TARGETS automation_python LIBRARY DESTINATION "${corvane_python_package_dir}"
    COMPONENT python)
  corvane_search_path(PATH "${python_install_rpath}" BUILD "${CMAKE_BINARY_DIR}"
    DESTINATION "${corvane_python_package_dir}" COMPONENT python TARGETS automation_python
    LIBDIR_ONLY)
  # Never a bytecode folder that a run of the tests left in the source tree.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/corvane
    DESTINATION "${CORVANE_INSTALL_PYTHONDIR}" COMPONENT python
    FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed"
    PATTERN "__pycache__" EXCLUDE)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/automation/include/automation
                  ${PROJECT_SOURCE_DIR}/library/include/corvane
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT development FILES_MATCHING PATTERN "*.h")

# Corvane::headers: the runtime's and the library's headers alone, for code that only needs the
# declarations; Corvane::automation brings the same folder with the runtime to link.
add_library(corvane_installed_headers INTERFACE)
target_include_directories(corvane_installed_headers INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(corvane_installed_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS corvane_installed_headers EXPORT CorvaneTargets COMPONENT development)

install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION "${CORVANE_INSTALL_CMAKEDIR}"
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/CorvaneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/CorvaneConfig.cmake
  INSTALL_DESTINATION "${CORVANE_INSTALL_CMAKEDIR}"
  PATH_VARS CORVANE_INSTALL_MODULEDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/CorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/CorvaneConfig.cmake
              ${CMAKE_BINARY_DIR}/package/CorvaneConfigVersion.cmake
  DESTINATION "${CORVANE_INSTALL_CMAKEDIR}" COMPONENT development)

# pkg-config: the prefix is found from the file's own folder, so a moved install still works.
file(RELATIVE_PATH pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
file(RELATIVE_PATH pc_libdir "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_FULL_LIBDIR}")
file(RELATIVE_PATH pc_includedir "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/corvane.pc.in
  ${CMAKE_BINARY_DIR}/package/corvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/corvane.pc
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)

# Man pages (docs/man/*.1), compressed as man reads them, each under the name of the program
# on the PATH: regsvr.1 is automation-regsvr's page, Test.1 corvane-viewer's (the pages still
# call the programs by their own names). Each goes with its program's component.
file(GLOB corvane_man_sources ${PROJECT_SOURCE_DIR}/docs/man/*.1)
set(corvane_man_pages)
foreach(source IN LISTS corvane_man_sources)
  get_filename_component(page "${source}" NAME_WE)
  set(component corvane)
  if(page STREQUAL "regsvr")
    set(page automation-regsvr)
  elseif(page STREQUAL "Test")
    set(page corvane-viewer)
    set(component viewer)
    if(NOT TARGET Test)
      continue()
    endif()
  elseif(page STREQUAL "corvane-exporter")
    set(component exporter)
  endif()
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  # gzip -n: no name and no time in the header, so the same page gives the same bytes.
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" sh ${source} ${compressed}
    DEPENDS ${source} VERBATIM)
  list(APPEND corvane_man_pages ${compressed})
  install(FILES ${compressed} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${component})
endforeach()
add_custom_target(corvane_man_pages ALL DEPENDS ${corvane_man_pages})
if(EXISTS ${PROJECT_SOURCE_DIR}/cli/completion/corvane.bash)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/corvane.bash
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME corvane
    COMPONENT corvane)
endif()

# The viewer as a desktop program (viewer/desktop/): its entry in the desktop's menus, its icon
# in the hicolor theme at each size drawn at build time, and its AppStream metadata.
if(TARGET viewer_icons)
  get_target_property(id viewer_icons CORVANE_DESKTOP_ID)
  get_target_property(desktop viewer_icons CORVANE_DESKTOP_FILES)
  get_target_property(icons viewer_icons CORVANE_ICON_THEME)
  install(FILES ${desktop}/${id}.desktop
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT viewer)
  install(FILES ${desktop}/${id}.metainfo.xml
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT viewer)
  install(DIRECTORY ${icons} DESTINATION "${CMAKE_INSTALL_DATADIR}/icons" COMPONENT viewer)
endif()

# Everything that the install takes, and nothing else (scripts/consumer-test builds this).
add_custom_target(installable)
add_dependencies(installable automation_installed ${corvane_programs} corvane-exporter psapi kernel32
  psapi_core Corvane corvane_man_pages)
foreach(target automation_python viewer_icons)
  if(TARGET ${target})
    add_dependencies(installable ${target})
  endif()
endforeach()

include(CorvanePackage)
