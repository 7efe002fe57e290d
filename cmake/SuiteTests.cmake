# Run at build time after a test program is linked (cmake -P): lists the program's
# test suites and writes one CTest test a suite, each running the suite's cases in one
# process (--gtest_filter=Suite.*).
#   TEST_EXECUTABLE  the test program
#   PREFIX           the tests' name prefix (the tests' folder)
#   OUT              the CTest file written
#   SERIAL           suites (a comma list) that run while no other test runs
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${rc}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" serial "${SERIAL}")
set(script "")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, maybe followed by a type comment; its cases
  # follow, indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${PREFIX}/${suite}")
    set(alone "")
    if(suite IN_LIST serial)
      set(alone " RUN_SERIAL TRUE")
    endif()
    string(APPEND script
      "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES ENVIRONMENT QOR_TEST=1 TIMEOUT 1800${alone})\n")
  endif()
endforeach()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
