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

# Exactly the named entry points leave a shared library: hidden visibility by
# default, plus a version script (ELF) or a module-definition file (PE).
function(rovesk_export_only target version_script def_file)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        PREFIX "${ROVESK_SHARED_PREFIX}")
    if(WIN32)
        target_sources(${target} PRIVATE ${def_file})
        if(MINGW)
            # One file to copy: no compiler runtime DLL beside it.
            target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
        endif()
    else()
        target_link_options(${target} PRIVATE
            "LINKER:--version-script=${version_script}"
            "LINKER:-z,defs")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
        # Finds the global memory stand-in beside itself.
        set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
    endif()
endfunction()

# Windows system library behind GlobalLock and friends; the stand-in elsewhere.
if(WIN32)
    set(ROVESK_GLOBAL_MEMORY_LIBRARY kernel32)
else()
    set(ROVESK_GLOBAL_MEMORY_LIBRARY Rovesk::global_memory)
endif()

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
