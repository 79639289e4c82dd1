# Run after a test executable is built: lists its tests and writes one ctest entry per test
# suite (a fixture, or a parameterised instantiation), each running its suite's tests in one
# process. A process per test spent most of the suite's time starting processes (0.2 s each,
# 0.7 s under the sanitizers, against a median test of a few milliseconds).
#
# Suites whose names are in ISOLATED (a list) keep a process per test: they build the whole
# application, and a task it leaves in flight at a test's end must not resume in the next one.
#
# Tests named in SKIPPED (a list of "Suite.Test") of an isolated suite get no entry.
#
# Inputs: EXE, OUT, PRELOAD, TIMEOUT (seconds per suite), ISOLATED, SKIPPED.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EXE}" --gtest_list_tests
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
set(suite "")
set(isolated FALSE)
string(REPLACE "," ";" ISOLATED "${ISOLATED}")
string(REPLACE "," ";" SKIPPED "${SKIPPED}")
macro(add_entry name filter)
  string(APPEND content
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[LD_PRELOAD=${PRELOAD}]==]"
    " TIMEOUT ${TIMEOUT})\n")
  math(EXPR count "${count} + 1")
endmacro()
foreach(line IN LISTS lines)
  # Suites start at the left margin ("Suite." or "Instance/Suite.", maybe followed by a
  # "# TypeParam" comment); their tests are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(isolated FALSE)
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      set(suite "")
      continue()
    endif()
    string(REGEX REPLACE "^.*/" "" bare "${suite}")
    if(bare IN_LIST ISOLATED)
      set(isolated TRUE)
    else()
      add_entry("${suite}" "${suite}.*")
    endif()
  elseif(isolated AND NOT suite STREQUAL "" AND line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^.*/" "" bareSuite "${suite}")
    string(REGEX REPLACE "/.*$" "" bareTest "${test}")
    if(NOT test MATCHES "^DISABLED_" AND NOT "${bareSuite}.${bareTest}" IN_LIST SKIPPED)
      add_entry("${suite}.${test}" "${suite}.${test}")
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no test suites")
endif()
file(WRITE "${OUT}" "${content}")
