# Runs COMMAND with ARGUMENTS (a list), under EMULATOR when one is given and
# with BROKEN_FAULT in the environment when FAULT is given, and fails unless
# it exits with EXPECTED and, when FINDING is given, its output matches it.
if(DEFINED FAULT)
    set(ENV{BROKEN_FAULT} "${FAULT}")
endif()
execute_process(COMMAND ${EMULATOR} ${COMMAND} ${ARGUMENTS}
                RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT code STREQUAL EXPECTED)
    message(FATAL_ERROR "${COMMAND} ${ARGUMENTS}: exit code ${code}, expected ${EXPECTED}\n${output}")
endif()
if(DEFINED FINDING AND NOT FINDING STREQUAL "" AND NOT output MATCHES "${FINDING}")
    message(FATAL_ERROR "${COMMAND} ${ARGUMENTS}: no line matches '${FINDING}'\n${output}")
endif()
