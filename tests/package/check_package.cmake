# Installs the built project into WORK_DIR/prefix and builds and runs the
# consumer project against that installation. Run with cmake -P; every step
# that fails fails the test.
cmake_minimum_required(VERSION 3.25)

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed: ${result}")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("install" ${CMAKE_COMMAND} --install ${ROVESK_BINARY_DIR} --prefix ${prefix} --config "${CONFIG}")

# The headers keep their paths below include/rovesk.
foreach(header support/parse.h support/characteristics.h support/checks.h
               support/host_query.h support/truncation.h interface/records.h)
    if(NOT EXISTS ${prefix}/include/rovesk/${header})
        message(FATAL_ERROR "not installed: include/rovesk/${header}")
    endif()
endforeach()

run_step("consumer configure" ${CMAKE_COMMAND}
    -S ${CONSUMER_SOURCE_DIR} -B ${build}
    -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${CONFIG}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run_step("consumer build" ${CMAKE_COMMAND} --build ${build})
run_step("consumer run" ${build}/consumer)
