# One helper to add a GoogleTest suite, one to add a libFuzzer target.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# corvane_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS label ...]
#                  [ENVIRONMENT VAR=value ...])
function(corvane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  # One CTest entry per suite: labels and environment lists reach it intact, and a suite starts
  # its process (and, in the sanitizer build, its runtime) once.
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "unit;${T_LABELS}" TIMEOUT 900)
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(CORVANE_VALGRIND AND "memcheck" IN_LIST T_LABELS)
    add_test(NAME ${T_NAME}.memcheck
      COMMAND valgrind --error-exitcode=99 --child-silent-after-fork=yes --leak-check=full --errors-for-leak-kinds=definite
              --show-leak-kinds=definite
              --suppressions=${PROJECT_SOURCE_DIR}/cmake/valgrind.supp $<TARGET_FILE:${T_NAME}>
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${T_NAME}.memcheck PROPERTIES LABELS "valgrind" TIMEOUT 1800
                         ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# corvane_add_fuzzer(NAME name SOURCES a.cpp ... [LIBS lib ...] [CORPUS dir])
# Built only with CORVANE_FUZZ under clang; registered as a bounded CTest run (label "fuzz").
function(corvane_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVANE_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang (CXX=clang++)")
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  # One target builds every fuzzer, so CI need not build the rest with clang.
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${F_NAME})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set(seconds $ENV{CORVANE_FUZZ_SECONDS})
  if(NOT seconds)
    set(seconds 30)
  endif()
  set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${F_NAME}.fuzz
    COMMAND $<TARGET_FILE:${F_NAME}> -max_total_time=${seconds} -print_final_stats=1 ${work} ${F_CORPUS})
  set_tests_properties(${F_NAME}.fuzz PROPERTIES LABELS "fuzz" TIMEOUT 900)
endfunction()
