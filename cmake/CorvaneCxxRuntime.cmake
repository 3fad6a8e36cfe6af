# corvane_private_cxx_runtime(target...): the C++ runtime (libstdc++ and libgcc) linked into the
# target itself, its symbols hidden, in place of the shared libstdc++.so.6, libgcc_s.so.1 and
# what they bring. Each shared object fewer is one fewer for the dynamic loader to find, map and
# relocate at every start (and, for a module, for the checked loader to find and check). Every
# copy stays private: the runtime and its modules meet through plain interface tables and C
# entries, and no exception or standard library type crosses between them.
#
# Sanitizer and fuzzing builds keep the shared runtime, which their own runtimes expect.
function(corvane_private_cxx_runtime)
  string(TOLOWER "${CORVANE_SANITIZE}" sanitize)
  if(CORVANE_FUZZ OR NOT sanitize MATCHES "^(off|no|false|0|)$")
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
      LINKER:--exclude-libs,ALL)
    # The copy's emergency exception buffer is given back when the object is unloaded.
    target_sources(${target} PRIVATE
      ${PROJECT_SOURCE_DIR}/cmake/cxx-runtime/release_private_runtime.cpp)
  endforeach()
endfunction()
