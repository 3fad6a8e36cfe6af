# One helper to add a GoogleTest suite, one to add a libFuzzer target.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# corvane_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS label ...]
#                  [ENVIRONMENT VAR=value ...])
function(corvane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  # No test sees the machine store of an installed package: results must not depend on it.
  list(PREPEND T_ENVIRONMENT
    AUTOMATION_MACHINE_REGISTRY=${CMAKE_BINARY_DIR}/no-machine-store/registry)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  # One CTest entry per case, named SUITE.Case.Name, so that ctest -R picks a single case. The
  # cases are listed by running the suite with --gtest_list_tests after each build.
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    TEST_LIST ${T_NAME}_CASES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
  # Labels and environment are lists, which the discovery's PROPERTIES would split apart: a
  # script that CTest reads after the list of cases gives them to every case whole.
  set(labels unit ${T_LABELS})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  file(WRITE ${script}
    "if(${T_NAME}_CASES)\n"
    "  set_tests_properties(\${${T_NAME}_CASES} PROPERTIES LABELS [==[${labels}]==]\n"
    "    TIMEOUT 900 ENVIRONMENT [==[${T_ENVIRONMENT}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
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
