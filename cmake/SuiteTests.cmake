# Run at build time after a test program is linked (cmake -P): lists the program's
# test suites and writes the CTest tests that run them. A suite runs in one process
# (--gtest_filter=Suite.*); small neighbouring suites share one (Suite.*:Other.*), so
# that the many suites of a case or two do not each pay a process start, which costs
# more than their cases in the sanitizer tree. The test is named after its suites.
#   TEST_EXECUTABLE  the test program
#   PREFIX           the tests' name prefix (the tests' folder)
#   OUT              the CTest file written
#   SERIAL           suites (a comma list) that run while no other test runs
#   GROUP_CASES      a suite of this many cases or more runs alone, and a shared
#                    process takes suites until their cases reach it (1: every suite alone)
#   LAUNCHER         optional: a script each test's command runs through
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${rc}): ${errors}")
endif()
if(NOT GROUP_CASES)
  set(GROUP_CASES 1)
endif()
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" serial "${SERIAL}")

# The suites in the program's order with their number of cases.
set(suites "")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, maybe followed by a type comment; its cases
  # follow, indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

set(command "")
if(LAUNCHER)
  set(command "[=[${LAUNCHER}]=] ")
endif()
set(script "")
set(group "")
set(group_cases 0)
macro(write_group)
  if(group)
    list(JOIN group "," name)
    list(JOIN group ".*:" filter)
    string(APPEND script
      "add_test([=[${PREFIX}/${name}]=] ${command}[=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${filter}.*]=])\n"
      "set_tests_properties([=[${PREFIX}/${name}]=] PROPERTIES ENVIRONMENT QOR_TEST=1 TIMEOUT 1800${alone})\n")
  endif()
  set(group "")
  set(group_cases 0)
  set(alone "")
endmacro()
set(alone "")
foreach(suite IN LISTS suites)
  set(n ${cases_${suite}})
  if(suite IN_LIST serial OR n GREATER_EQUAL GROUP_CASES)
    write_group()
    set(group "${suite}")
    if(suite IN_LIST serial)
      set(alone " RUN_SERIAL TRUE")
    endif()
    write_group()
  else()
    list(APPEND group "${suite}")
    math(EXPR group_cases "${group_cases} + ${n}")
    if(group_cases GREATER_EQUAL GROUP_CASES)
      write_group()
    endif()
  endif()
endforeach()
write_group()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
