#include "interface/host_services.h"

#include <cstdarg>
#include <cstdio>

namespace rovesk {
namespace {

struct HostCallbacks {
    MessageFunc messageFunc = nullptr;
    QueryFunc queryFunc = nullptr;
};

constinit HostCallbacks storedCallbacks;

}  // namespace

void StoreHostCallbacks(MessageFunc messageFunc, QueryFunc queryFunc) noexcept {
    storedCallbacks = {messageFunc, queryFunc};
}

void SendHostMessage(int severity, const char* format, ...) noexcept {
    if (storedCallbacks.messageFunc == nullptr) {
        return;
    }
    char text[kMaxMessageLength + 1];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) {
        text[0] = '\0';
    }
    text[kMaxMessageLength] = '\0';  // terminated whatever the C runtime did
    storedCallbacks.messageFunc(severity, text);
}

int QueryHostText(char* buffer, std::int64_t bufferSize, QueryArgs& args) noexcept {
    if (storedCallbacks.queryFunc == nullptr) {
        return -1;
    }
    return storedCallbacks.queryFunc(UDM_QUERY_TEXT, buffer, &args, bufferSize);
}

}  // namespace rovesk
