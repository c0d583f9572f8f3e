// Loading a shared library by path and finding its exports by name:
// dlopen on POSIX systems, LoadLibrary on Windows.
#pragma once

#include <string>

namespace rovesk::platform {

class DynamicLibrary {
  public:
    // Loads the library at path. Throws std::runtime_error naming the path
    // and the system's reason when it cannot be loaded.
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol, or null when there is none.
    void* Symbol(const char* name) const noexcept;

    const std::string& path() const noexcept { return path_; }

  private:
    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace rovesk::platform
