# Platform and toolchain specifics, in one place.

# Hosts load component libraries by path: Rovesk.so, Rovesk.dll, no prefix.
set(ROVESK_SHARED_PREFIX "")

# Warnings for every target of the project.
function(rovesk_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                 -Wsign-conversion -Wold-style-cast -Wformat=2
                                                 -Wnull-dereference -Wdouble-promotion)
    endif()
    if(ROVESK_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE $<IF:$<BOOL:${MSVC}>,/WX,-Werror>)
    endif()
endfunction()

# The family's component function, the same one the installed kit gives.
include(${CMAKE_CURRENT_LIST_DIR}/RoveskComponent.cmake)

# A static library that components link: position-independent, hidden (so
# linking it adds no exports to a component) and, like the components, free
# of exceptions and run-time type information (so it brings no unwinding
# runtime into a Windows DLL). It must let no exception out, and does not.
function(rovesk_component_code target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    endif()
endfunction()

# GlobalLock and friends: the Windows system library behind
# Rovesk::global_memory there, the stand-in elsewhere (platform/).
set(ROVESK_GLOBAL_MEMORY_LIBRARY Rovesk::global_memory)

if(WIN32)
    set(ROVESK_DL_LIBRARY "")
else()
    set(ROVESK_DL_LIBRARY ${CMAKE_DL_LIBS})
endif()

# Under Wine (the Windows cross build) the first program to run creates the
# build tree's private Wine prefix; do that once here rather than in a test.
if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "Preparing the Wine prefix for the tests")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit 0
                    RESULT_VARIABLE wine_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
    if(NOT wine_result EQUAL 0)
        message(FATAL_ERROR "Wine cannot run programs (${wine_result}): the tests need wine64")
    endif()
endif()
