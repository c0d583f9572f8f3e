#include "platform/standard_output.h"

#include <cstdio>

#include "platform/write_all.h"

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
namespace {

// Sends the standard output to the standard error; returns the descriptor
// of the standard output as it was (-1 when there was none).
int Divert() noexcept {
    std::fflush(stdout);
#if defined(_WIN32)
    const int saved = _dup(1);
    _dup2(2, 1);
    // A library that writes through the system's handle, or its own C
    // runtime, finds the standard error there too.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
#else
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    dup2(STDERR_FILENO, STDOUT_FILENO);
#endif
    return saved;
}

std::intptr_t EndOf(int descriptor) noexcept {
#if defined(_WIN32)
    return descriptor >= 0 ? _get_osfhandle(descriptor) : -1;
#else
    return descriptor;
#endif
}

}  // namespace

DivertedStandardOutput::Buffer::Buffer(std::intptr_t end) : end_(end) {
    setp(bytes_, bytes_ + sizeof bytes_);
}

bool DivertedStandardOutput::Buffer::Drain() noexcept {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    failed_ = failed_ || end_ < 0 || !WriteAll(end_, pending);
    setp(bytes_, bytes_ + sizeof bytes_);
    return !failed_;
}

DivertedStandardOutput::Buffer::int_type DivertedStandardOutput::Buffer::overflow(int_type c) {
    if (!Drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DivertedStandardOutput::Buffer::sync() {
    return Drain() ? 0 : -1;
}

DivertedStandardOutput::DivertedStandardOutput() noexcept
    : saved_(Divert()), buffer_(EndOf(saved_)), stream_(&buffer_) {}

DivertedStandardOutput::~DivertedStandardOutput() {
    stream_.flush();
#if defined(_WIN32)
    if (saved_ >= 0) {
        _close(saved_);
    }
#else
    if (saved_ >= 0) {
        close(saved_);
    }
#endif
}

bool DivertedStandardOutput::Flush() {
    stream_.flush();
    return !buffer_.failed() && stream_.good();
}

}  // namespace rovesk::platform
