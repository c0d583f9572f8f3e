/*
 * Loads a shared library on construction, looks up exports by name and releases the library on
 * destruction. A non-null handle stands for one load: construction obtains it or throws, and moves
 * pass it on, so one object releases it. Addresses that a lookup returned must not be used once
 * the library is unloaded.
 */
#include "platform/dynamic_library.h"

#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace rovesk::platform {
namespace {

#if defined(_WIN32)
// The system's text for the last error, with its number.
std::string LastError() {
    // Read first, since later system calls may overwrite the thread's error code.
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, static_cast<DWORD>(sizeof text), nullptr);
    // A length of 0 means that no text was found, which leaves just the number below.
    std::string message(text, length < sizeof text ? length : 0);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    const std::string number = "Windows error " + std::to_string(code);
    return message.empty() ? number : message + " (" + number + ")";
}
#endif

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) : path_(path) {
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) {
        throw std::runtime_error("cannot load '" + path + "': " + LastError());
    }
#else
    // RTLD_LOCAL: the component's symbols stay out of the host's namespace.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message as it returns it, so one call's result is kept.
        const char* reason = dlerror();
        throw std::runtime_error("cannot load '" + path +
                                 "': " + (reason != nullptr ? reason : "unknown error"));
    }
#endif
}

DynamicLibrary::~DynamicLibrary() {
    // A moved-from object holds no library.
    if (handle_ == nullptr) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The swap leaves this object's former library with other, whose destructor releases it
        // later.
        std::swap(path_, other.path_);
        std::swap(handle_, other.handle_);
    }
    return *this;
}

void* DynamicLibrary::Symbol(const char* name) const noexcept {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

}  // namespace rovesk::platform
