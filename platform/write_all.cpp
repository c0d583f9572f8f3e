/*
 * Hands the bytes to the system's write call in a loop, dropping from the view what each call
 * took; an empty text succeeds without a call.
 */
#include "platform/write_all.h"

#include <algorithm>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace rovesk::platform {

bool WriteAll(std::intptr_t end, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
#if defined(_WIN32)
        // The 1 MiB cap keeps the cast to DWORD from truncating a larger size.
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(end), bytes.data(), size, &written, nullptr)) {
            return false;
        }
#else
        const ssize_t written = write(static_cast<int>(end), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
#endif
        // No progress counts as failure, since retrying the same bytes could loop forever.
        if (written == 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace rovesk::platform
