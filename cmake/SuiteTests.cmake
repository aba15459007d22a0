# Registers one test per test suite of a GoogleTest program, found when ctest
# runs by listing the program's tests. A program pays its start-up (the
# sanitizers' set-up, a Qt application, a session bus) once per suite rather
# than once per test, which on a machine of two processors is most of the
# test run; a failing test is still named in the suite's output.
#
# Included by ctest through the directory's TEST_INCLUDE_FILES, with these set:
#   TARNWICK_SUITE_PROGRAM   the test program
#   TARNWICK_SUITE_EMULATOR  what runs it (a list; may be empty)
#   TARNWICK_SUITE_DIR       the working directory
#   TARNWICK_SUITE_TIMEOUT   the timeout of one suite, in seconds
#   TARNWICK_SUITE_CMAKE     cmake, for the failing stand-ins below

get_filename_component(program_name "${TARNWICK_SUITE_PROGRAM}" NAME)
if(NOT EXISTS "${TARNWICK_SUITE_PROGRAM}")
  add_test("${program_name}.NotBuilt" "${TARNWICK_SUITE_CMAKE}" -E false)
  return()
endif()
execute_process(
  COMMAND ${TARNWICK_SUITE_EMULATOR} "${TARNWICK_SUITE_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${TARNWICK_SUITE_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  # A program that cannot list its tests is one failing test, with its output.
  message(WARNING "${program_name} --gtest_list_tests failed (${listed}):\n${listing}\n${listing_errors}")
  add_test("${program_name}.Listing" "${TARNWICK_SUITE_CMAKE}" -E false)
  return()
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends in its dot, perhaps
  # followed by "  # TypeParam = …" or "  # GetParam() = …".
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(WARNING "${program_name} lists no test")
  add_test("${program_name}.NoTests" "${TARNWICK_SUITE_CMAKE}" -E false)
  return()
endif()
# Each test is named after its program and its suite: two programs may
# hold suites of one name.
foreach(suite IN LISTS suites)
  add_test("${program_name}.${suite}" ${TARNWICK_SUITE_EMULATOR} "${TARNWICK_SUITE_PROGRAM}"
           "--gtest_filter=${suite}.*" --gtest_brief=1)
  set_tests_properties("${program_name}.${suite}" PROPERTIES
                       WORKING_DIRECTORY "${TARNWICK_SUITE_DIR}"
                       TIMEOUT "${TARNWICK_SUITE_TIMEOUT}"
                       LABELS "${program_name}")
endforeach()
