# Run after a test executable is built: lists its tests and writes one ctest entry per test
# suite (a fixture, or a parameterised instantiation), each running its suite's tests in one
# process. A process per test spent most of the suite's time starting processes (0.2 s each,
# 0.7 s under the sanitizers, against a median test of a few milliseconds).
#
# Inputs: EXE, OUT, PRELOAD, TIMEOUT (seconds per suite).

execute_process(COMMAND "${EXE}" --gtest_list_tests
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  # Suites start at the left margin ("Suite." or "Instance/Suite.", maybe followed by a
  # "# TypeParam" comment); their tests are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    string(APPEND content
      "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES ENVIRONMENT [==[LD_PRELOAD=${PRELOAD}]==]"
      " TIMEOUT ${TIMEOUT})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no test suites")
endif()
file(WRITE "${OUT}" "${content}")
