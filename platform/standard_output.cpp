#include "platform/standard_output.h"

#include "platform/write_all.h"

#include <cstdio>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace rovesk::platform {

#if defined(_WIN32)

DivertedStandardOutput::DivertedStandardOutput() noexcept {
    std::fflush(stdout);
    saved_ = _dup(1);
    _dup2(2, 1);
    // A library that writes through the system's handle, or its own C
    // runtime, finds the standard error there too.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

DivertedStandardOutput::~DivertedStandardOutput() {
    if (saved_ >= 0) {
        _close(saved_);
    }
}

#else

DivertedStandardOutput::DivertedStandardOutput() noexcept {
    std::fflush(stdout);
    saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

DivertedStandardOutput::~DivertedStandardOutput() {
    if (saved_ >= 0) {
        close(saved_);
    }
}

#endif

bool DivertedStandardOutput::Write(std::string_view bytes) noexcept {
#if defined(_WIN32)
    const std::intptr_t end = saved_ >= 0 ? _get_osfhandle(saved_) : -1;
#else
    const std::intptr_t end = saved_;
#endif
    return saved_ >= 0 && WriteAll(end, bytes);
}

}  // namespace rovesk::platform
