# Runs COMMAND with ARGUMENTS (a list), under EMULATOR when one is given and
# with BROKEN_FAULT in the environment when FAULT is given, and fails unless
# it exits with EXPECTED and, when FINDING is given, its output matches it.
#
# With JSON_TOO the same command line runs again with --json after the
# command's name, and must exit with the same code and print exactly one
# JSON object on stdout, whatever the component printed.
#
# With LATIN1_LIBRARY, that file is copied into a folder whose name is not
# UTF-8 (Latin-1 "café"), and each ARGUMENT LATIN1_COPY names the copy.
if(DEFINED FAULT)
    set(ENV{BROKEN_FAULT} "${FAULT}")
endif()
if(DEFINED LATIN1_LIBRARY)
    string(ASCII 233 e_acute)
    get_filename_component(name "${LATIN1_LIBRARY}" NAME)
    list(GET ARGUMENTS 0 command)
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/latin1-${command}/caf${e_acute}")
    file(COPY "${LATIN1_LIBRARY}" DESTINATION "${folder}")
    list(TRANSFORM ARGUMENTS REPLACE "^LATIN1_COPY$" "${folder}/${name}")
endif()
execute_process(COMMAND ${EMULATOR} ${COMMAND} ${ARGUMENTS}
                RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT code STREQUAL EXPECTED)
    message(FATAL_ERROR "${COMMAND} ${ARGUMENTS}: exit code ${code}, expected ${EXPECTED}\n${output}")
endif()
if(DEFINED FINDING AND NOT FINDING STREQUAL "" AND NOT output MATCHES "${FINDING}")
    message(FATAL_ERROR "${COMMAND} ${ARGUMENTS}: no line matches '${FINDING}'\n${output}")
endif()

if(JSON_TOO)
    set(json_arguments ${ARGUMENTS})
    list(INSERT json_arguments 1 --json)
    execute_process(COMMAND ${EMULATOR} ${COMMAND} ${json_arguments}
                    RESULT_VARIABLE json_code OUTPUT_VARIABLE document ERROR_VARIABLE errors)
    if(NOT json_code STREQUAL code)
        message(FATAL_ERROR "${COMMAND} ${json_arguments}: exit code ${json_code}, while the text "
                            "report exits with ${code}\n${document}\n${errors}")
    endif()
    # CMake's parser reads the first value and ignores what follows it:
    # within brackets, anything before or after the one object breaks the
    # array.
    string(JSON count ERROR_VARIABLE error LENGTH "[${document}]")
    if(NOT error STREQUAL "NOTFOUND" OR NOT count EQUAL 1)
        message(FATAL_ERROR "${COMMAND} ${json_arguments}: stdout is not one JSON document "
                            "(${error}):\n${document}\n${errors}")
    endif()
    string(JSON type TYPE "[${document}]" 0)
    if(NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "${COMMAND} ${json_arguments}: the document is not an object:\n"
                            "${document}")
    endif()
endif()
