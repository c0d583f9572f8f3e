# Cross build for 64-bit Windows with the mingw-w64 g++ of the posix thread
# model (std::thread and std::mutex need it), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROVESK_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${ROVESK_MINGW_TRIPLE}-g++-posix ${ROVESK_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${ROVESK_MINGW_TRIPLE}-gcc-posix ${ROVESK_MINGW_TRIPLE}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${ROVESK_MINGW_TRIPLE}-windres)
find_program(ROVESK_OBJDUMP NAMES ${ROVESK_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ROVESK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Header-only libraries serve any target: the system's Eigen will do.
if(EXISTS /usr/share/eigen3/cmake/Eigen3Config.cmake)
    set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen's package configuration")
endif()

# Every binary carries its compiler runtime (libgcc, libstdc++, winpthread)
# inside, so it runs with nothing but Windows system DLLs beside it.
set(ROVESK_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ROVESK_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ROVESK_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ROVESK_STATIC_RUNTIME}")

# Test programs run under Wine, in a prefix of the build tree's own.
find_program(ROVESK_WINE NAMES wine wine64)
if(ROVESK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix")
endif()
