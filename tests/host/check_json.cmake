# --json of describe, check and validate: each prints one JSON document that
# CMake's own parser reads, with the fields a tool needs.
function(run_json out code)
    execute_process(COMMAND ${EMULATOR} ${COMMAND} ${ARGN} --json
                    RESULT_VARIABLE result OUTPUT_VARIABLE document ERROR_VARIABLE errors)
    if(NOT result STREQUAL code)
        message(FATAL_ERROR "${ARGN} --json: exit code ${result}, expected ${code}\n${errors}")
    endif()
    string(JSON type ERROR_VARIABLE error TYPE "${document}")
    if(NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "${ARGN} --json: not one JSON object (${error}):\n${document}")
    endif()
    set(${out} "${document}" PARENT_SCOPE)
endfunction()

function(expect document value)
    string(JSON seen ERROR_VARIABLE error GET "${document}" ${ARGN})
    if(NOT seen STREQUAL value)
        message(FATAL_ERROR "${ARGN}: '${seen}' (${error}), expected '${value}'")
    endif()
endfunction()

run_json(describe 0 describe ${LIBRARY})
expect("${describe}" 2 interfaceVersion)
expect("${describe}" 296 modelInitInfo instanceDataSize)
expect("${describe}" "TRANSLATIONAL_V" entries 1 nature)
expect("${describe}" "F" entries 2 name)

run_json(check 0 check ${LIBRARY})
expect("${check}" ok summary result)
expect("${check}" 2 sequence 1 entries 3 0)
expect("${check}" 22.5 sequence 4 outputs 0 value)

set(ENV{BROKEN_FAULT} entry-outside)
run_json(broken 1 check ${BROKEN})
expect("${broken}" refused summary result)
expect("${broken}" stamp-entry-outside findings 0 rule)
expect("${broken}" "call kind 2" findings 0 call)
expect("${broken}" "entry 0" findings 0 subject)
expect("${broken}" "row 5, column 2, value 1" findings 0 seen)

# validate: each fault once, with the groups and cases it showed up in, and
# each group pointing at its faults.
run_json(validate 1 validate ${BROKEN})
expect("${validate}" failed groups 1 status)
expect("${validate}" 0 groups 1 findings 0)
expect("${validate}" stamp-entry-outside findings 0 rule)
expect("${validate}" sequence findings 0 seenIn 0 group)
expect("${validate}" stamp findings 0 seenIn 0 cases 0)
expect("${validate}" other-kinds findings 0 seenIn 1 group)
expect("${validate}" 0 groups 2 findings 0)

# Texts that are not UTF-8 come escaped, and the document says so.
set(ENV{BROKEN_FAULT} not-utf8)
run_json(latin1 0 check ${BROKEN})
expect("${latin1}" "F\\xB5" entries 2 name)
expect("${latin1}" "Kraft in \\xB5N, caf\\xE9 \\xC3(" messages kept 0 text)
expect("${latin1}" "bytes of texts that are not UTF-8 are shown as \\xHH" escapedBytes)
set(ENV{BROKEN_FAULT} not-utf8,output-unknown)
run_json(latin1 1 validate ${BROKEN})
expect("${latin1}" "does not find the described output 'F\\xB5' by its name" findings 0 what)
expect("${latin1}" "bytes of texts that are not UTF-8 are shown as \\xHH" escapedBytes)

# What a component prints is the group's output, never its report.
set(ENV{BROKEN_FAULT} print-json)
run_json(chatter 0 validate ${BROKEN})
expect("${chatter}" 11 summary passed)
expect("${chatter}" "{\"skip\": [\"x\"]}" groups 1 output tail 19)

# A hang: the load group's timeout, one more for the rest, and the others not
# run, saying why.
set(ENV{BROKEN_FAULT} hang-at-init)
run_json(hang 1 validate ${BROKEN} --timeout 2)
expect("${hang}" 0 groups 0 findings 0)
expect("${hang}" hang findings 0 rule)
expect("${hang}" failed groups 1 status)
expect("${hang}" skipped groups 2 status)
expect("${hang}" "not started" groups 10 process)
expect("${hang}" 9 summary skipped)

# One group's process dying at load is that group's failure alone.
set(ENV{BROKEN_FAULT} dies-at-load-once)
run_json(once 1 validate ${BROKEN})
expect("${once}" failed groups 4 status)
expect("${once}" passed groups 5 status)
expect("${once}" "loading the library and UDMInit" findings 0 call)
expect("${once}" null-blocks findings 0 seenIn 0 group)
expect("${once}" 1 summary failed)
unset(ENV{BROKEN_FAULT})

run_json(valid 0 validate ${LIBRARY})
expect("${valid}" 11 summary passed)
expect("${valid}" 0 summary failed)
expect("${valid}" 0 groups 0 output lines)

# A library that does not load, and a wrong command line, are documents too.
run_json(unloadable 1 check ${LIBRARY}.missing)
expect("${unloadable}" load findings 0 rule)
expect("${unloadable}" refused summary result)
run_json(usage 2 validate)
expect("${usage}" usage error kind)
expect("${usage}" "missing LIBRARY, the component library to load" error text)
