# Installs the built project into WORK_DIR/prefix and, against that
# installation alone, builds and runs the consumer project and builds the
# component template out of tree; then checks the template's exports,
# validates it with the installed udm-host and simulates it with the ground.
# Run with cmake -P; every step that fails fails the test.
cmake_minimum_required(VERSION 3.25)

# IMPORTS and EMULATOR come with '|' between their items.
string(REPLACE "|" ";" IMPORTS "${IMPORTS}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed: ${result}")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("install" ${CMAKE_COMMAND} --install ${ROVESK_BINARY_DIR} --prefix ${prefix} --config "${CONFIG}")

# The headers keep their paths below include/rovesk.
foreach(header support/parse.h support/characteristics.h support/checks.h
               support/host_query.h support/truncation.h interface/records.h
               interface/component.h interface/entry_points.h interface/blocks.h
               interface/host_services.h platform/global_memory.h)
    if(NOT EXISTS ${prefix}/include/rovesk/${header})
        message(FATAL_ERROR "not installed: include/rovesk/${header}")
    endif()
endforeach()
# The ground's own instance block is Rovesk's, not the kit's.
if(EXISTS ${prefix}/include/rovesk/model)
    message(FATAL_ERROR "installed, but Rovesk's own: include/rovesk/model")
endif()

# A Windows build (TOOLCHAIN_FILE given) builds with its toolchain and runs
# the programs under EMULATOR; there an exit code is not to be trusted, so
# every program is also judged by what it prints.
if(TOOLCHAIN_FILE)
    set(cross_arguments -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
                        -DRovesk_DIR=${prefix}/lib/cmake/Rovesk)
    set(exe .exe)
    set(dll .dll)
    set(ground ${prefix}/bin/Rovesk.dll)
else()
    set(cross_arguments "")
    set(exe "")
    set(dll .so)
    set(ground ${prefix}/lib/Rovesk.so)
endif()

# Runs PROGRAM ARGUMENTS... (under the emulator, if any); its output must
# match every one of the regular expressions in the list `expected`.
function(run_program what expected)
    execute_process(COMMAND ${EMULATOR} ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE output
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    foreach(pattern IN LISTS expected)
        if(NOT output MATCHES "${pattern}")
            message(FATAL_ERROR "${what}: '${pattern}' not in\n${output}")
        endif()
    endforeach()
endfunction()

# Configures and builds a project against the installation only.
function(build_against_kit name source)
    run_step("${name} configure" ${CMAKE_COMMAND}
        -S ${source} -B ${WORK_DIR}/${name}
        -G ${GENERATOR}
        -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        -DCMAKE_BUILD_TYPE=${CONFIG}
        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
        "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
        "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}"
        -DCMAKE_PREFIX_PATH=${prefix}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        ${cross_arguments})
    run_step("${name} build" ${CMAKE_COMMAND} --build ${WORK_DIR}/${name})
endfunction()

build_against_kit(consumer ${CONSUMER_SOURCE_DIR})
run_program("consumer run" "support package: ok" ${WORK_DIR}/consumer/consumer${exe})

# The template as an author uses it: copied, built into its own build/.
file(COPY ${TEMPLATE_SOURCE_DIR}/ DESTINATION ${WORK_DIR}/my-component PATTERN build EXCLUDE)
build_against_kit(my-component/build ${WORK_DIR}/my-component)
set(component ${WORK_DIR}/my-component/build/LinearDamper${dll})
# Not through run_step: the lists would lose their escapes on the way.
execute_process(COMMAND ${CMAKE_COMMAND} -DFILE=${component} -DTOOL=${TOOL} -DFORMAT=${FORMAT}
                        "-DEXPORTS=GetVersionNumber\;ListNodeInfo2\;UDCmodelOpt\;UDMInit\;UDMMain64"
                        "-DIMPORTS=${IMPORTS}" -P ${CHECK_BINARY}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the template's exports and imports are not the kit's")
endif()

set(host ${prefix}/bin/udm-host${exe})
run_program("udm-host validate of the template" " passed, 0 failed" ${host} validate ${component}
            --text1 2.5k)

# The template's network: a 1000 kg mass pushed by 10 N through the damper
# (text 1: 2500 N s/m) into the ground. Backward Euler with step h gives
# exactly
#   v_n = P/c (1 - (1 + h c/m)^-n),  F_n = c v_n,
# so after 1000 steps of 1 ms: v = 0.00367063405 m/s, F = 9.17658513 N,
# which the damper reports as its force and the ground as the force it takes.
set(network ${WORK_DIR}/my-component/damped.net)
if(TOOLCHAIN_FILE)  # the same network, with the DLL
    file(READ ${network} text)
    string(REPLACE "LinearDamper.so" "LinearDamper.dll" text "${text}")
    set(network ${WORK_DIR}/my-component/damped-windows.net)
    file(WRITE ${network} "${text}")
endif()
run_program("simulate"
            "v\\(1\\) +0\\.003670634;D1\\.F +9\\.176585;G1\\.F +9\\.176585;messages +none"
            ${host} simulate ${ground} ${network} --step 1m --stop 1)
