# Run by cpack once every component is staged (CPACK_PRE_BUILD_SCRIPTS), before the packages
# are made: adds to each staged package what Debian's own tools add to theirs.
#   - no .comment or .note section in any ELF file, as dh_strip leaves none;
#   - usr/share/doc/PACKAGE/copyright and changelog.gz (gzip -9n: no name, no time);
#   - the lintian overrides of a package that has some;
#   - the runtime's Depends, read with dpkg-shlibdeps as CPack would (CPack itself must not
#     inspect the runtime: it would add ldconfig calls to its scripts);
#   - conffiles for every file that a package installs under /etc;
#   - for the exporter, scripts that enable, start, stop and forget each systemd unit it ships.
# The staged tree of component C is CPACK_TEMPORARY_INSTALL_DIRECTORY/C/, the files under it
# as installed under / (the prefix included).
set(sources "${CPACK_CORVANE_PACKAGE_SOURCES}")
set(debian "${CPACK_CORVANE_DEBIAN_FILES}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
# The other packages' binaries need the runtime, which is not installed here: dpkg-shlibdeps
# finds it, and the platform's handle table, in the runtime's staged tree.
set(installed_dirs ${CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS})
foreach(dir IN LISTS installed_dirs)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/runtime${dir}")
endforeach()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  string(TOUPPER "${component}" C)
  set(package "${CPACK_DEBIAN_${C}_PACKAGE_NAME}")
  if(NOT package)
    message(FATAL_ERROR "the install component ${component} has no Debian package "
                        "(cmake/CorvanePackage.cmake)")
  endif()

  # As Debian strips: the compiler's and the linker's notes go too (they name no file and
  # nothing that runs), not only the symbols that cmake --install --strip takes.
  if(CPACK_STRIP_FILES)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${stage}/*")
    foreach(file IN LISTS files)
      if(NOT IS_SYMLINK "${file}")
        file(READ "${file}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
          execute_process(COMMAND "${CPACK_CORVANE_STRIP}" --remove-section=.comment
                                  --remove-section=.note "${file}"
            RESULT_VARIABLE failed)
          if(failed)
            message(FATAL_ERROR "${CPACK_CORVANE_STRIP} failed on ${file}")
          endif()
        endif()
      endif()
    endforeach()
  endif()

  set(doc "${stage}${prefix}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${sources}/copyright" "${doc}/copyright")
  execute_process(COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" sh "${sources}/changelog"
                          "${doc}/changelog.gz"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip of ${sources}/changelog failed")
  endif()

  if(EXISTS "${debian}/${component}/lintian-overrides")
    set(overrides "${stage}${prefix}/share/lintian/overrides")
    file(MAKE_DIRECTORY "${overrides}")
    file(COPY_FILE "${debian}/${component}/lintian-overrides" "${overrides}/${package}")
  endif()

  if(component STREQUAL "runtime")
    # dpkg-shlibdeps finds the package's root, for $ORIGIN, by its DEBIAN folder, and wants a
    # debian/control where it runs; both go again before the package is made.
    file(GLOB_RECURSE objects LIST_DIRECTORIES false "${stage}/*.so" "${stage}/*.so.*")
    list(FILTER objects EXCLUDE REGEX "/share/")
    set(private)
    foreach(dir IN LISTS installed_dirs)
      list(APPEND private "-l${dir}")
    endforeach()
    file(MAKE_DIRECTORY "${stage}/DEBIAN" "${stage}/debian")
    file(WRITE "${stage}/debian/control" "")
    execute_process(COMMAND dpkg-shlibdeps ${private} --ignore-missing-info -O ${objects}
      WORKING_DIRECTORY "${stage}"
      OUTPUT_VARIABLE found ERROR_VARIABLE errors RESULT_VARIABLE failed
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REMOVE_RECURSE "${stage}/DEBIAN" "${stage}/debian")
    if(failed OR NOT found MATCHES "^shlibs:Depends=")
      message(FATAL_ERROR "dpkg-shlibdeps on ${objects} failed:\n${errors}")
    endif()
    string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${found}")
  endif()

  # Everything under /etc is the administrator's to change, and dpkg keeps their changes.
  file(GLOB_RECURSE etc LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/etc/*")
  if(etc)
    list(SORT etc)
    list(TRANSFORM etc PREPEND "/")
    list(JOIN etc "\n" conffiles)
    file(WRITE "${debian}/${component}/conffiles" "${conffiles}\n")
    list(APPEND CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA "${debian}/${component}/conffiles")
  endif()

  if(component STREQUAL "exporter")
    file(GLOB units LIST_DIRECTORIES false "${stage}/lib/systemd/system/*.service"
                                           "${stage}/usr/lib/systemd/system/*.service")
    list(TRANSFORM units REPLACE ".*/" "")
    if(units)
      list(SORT units)
      list(JOIN units " " units)
      foreach(script postinst prerm postrm)
        configure_file("${sources}/exporter.${script}.in" "${debian}/exporter/${script}" @ONLY
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
        list(APPEND CPACK_DEBIAN_EXPORTER_PACKAGE_CONTROL_EXTRA "${debian}/exporter/${script}")
      endforeach()
    endif()
  endif()
endforeach()
