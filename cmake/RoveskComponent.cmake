# rovesk_component(<target> [EXCEPTIONS])
#
# Makes a shared library target a component of the family, as a host loads
# it: named <target>.so or <target>.dll (no "lib" prefix; hosts load by
# path), hidden visibility, and exactly the five entry points exported: a
# version script on ELF platforms, a module-definition file on Windows.
# Every symbol must resolve when the component is linked (-z defs).
#
# Code that lets no exception out builds without exceptions and run-time type
# information, so a Windows component carries no unwinding runtime and
# imports only what it uses; EXCEPTIONS keeps both for components that use
# them inside. On Windows the compiler runtime is linked statically, so the
# DLL needs nothing beside it but Windows system DLLs, and release builds are
# stripped.
function(rovesk_component target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "EXCEPTIONS" "" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "rovesk_component(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
        message(FATAL_ERROR "rovesk_component(${target}): ${target} is a ${type}; "
                            "a component is add_library(${target} SHARED ...)")
    endif()

    set(exports_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(NOT arg_EXCEPTIONS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
    endif()

    if(WIN32)
        target_sources(${target} PRIVATE "${exports_dir}/component-exports.def")
        if(MINGW)
            target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static
                                $<$<CONFIG:Release,MinSizeRel>:-s>)
        endif()
    else()
        set(version_script "${exports_dir}/component-exports.map")
        target_link_options(${target} PRIVATE
            "LINKER:--version-script=${version_script}"
            "LINKER:-z,defs")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${version_script}")
        # Finds the global memory stand-in beside itself once installed.
        set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
    endif()
endfunction()
