# Runs COMMAND with ARGUMENTS (a list) and fails unless it exits with EXPECTED.
execute_process(COMMAND ${COMMAND} ${ARGUMENTS} RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET)
if(NOT code STREQUAL EXPECTED)
    message(FATAL_ERROR "${COMMAND} ${ARGUMENTS}: exit code ${code}, expected ${EXPECTED}")
endif()
