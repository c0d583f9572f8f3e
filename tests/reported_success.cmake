# Runs a GoogleTest program (under EMULATOR when one is given) and passes
# only when the program itself reports that every test passed: its XML
# report written, naming at least one test and no failure or error, and its
# final summary line printed. An exit code alone proves nothing: a Windows
# program that crashes under Wine has been seen to end with code 0.
#   -DPROGRAM=... -DREPORT=file.xml [-DEMULATOR=...]
# The report is named relative to the program's working directory: a
# Windows program reads a path that starts with / as one on its own drive.
file(REMOVE "${REPORT}")
get_filename_component(directory "${REPORT}" DIRECTORY)
get_filename_component(name "${REPORT}" NAME)
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "--gtest_output=xml:${name}"
                WORKING_DIRECTORY "${directory}"
                RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT code STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM}: exit code ${code}")
endif()
if(NOT EXISTS "${REPORT}")
    message(FATAL_ERROR "${PROGRAM}: exit code 0 but no test report: it did not run to its end")
endif()
file(READ "${REPORT}" report)
if(NOT report MATCHES "<testsuites tests=\"([0-9]+)\" failures=\"([0-9]+)\" disabled=\"[0-9]+\" errors=\"([0-9]+)\"")
    message(FATAL_ERROR "${PROGRAM}: the test report has no summary")
endif()
set(tests ${CMAKE_MATCH_1})
if(tests EQUAL 0 OR NOT CMAKE_MATCH_2 EQUAL 0 OR NOT CMAKE_MATCH_3 EQUAL 0)
    message(FATAL_ERROR "${PROGRAM}: the report shows ${tests} tests, ${CMAKE_MATCH_2} failures, "
                        "${CMAKE_MATCH_3} errors")
endif()
if(NOT output MATCHES "\\[  PASSED  \\] ${tests} tests?\\.")
    message(FATAL_ERROR "${PROGRAM}: no final summary of ${tests} passed tests")
endif()
