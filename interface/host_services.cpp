#include "interface/host_services.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "interface/text.h"

namespace rovesk {
namespace {

struct HostCallbacks {
    MessageFunc messageFunc = nullptr;
    QueryFunc queryFunc = nullptr;
};

constinit HostCallbacks storedCallbacks;

int FailQuery(int, char*, QueryArgs*, std::int64_t) {
    return -1;
}

constexpr auto kLongest = static_cast<std::size_t>(kMaxMessageLength);

// A message as it is formed: always terminated, never longer than
// kMaxMessageLength characters.
class MessageText {
  public:
    void Append(const char* text, std::size_t length) noexcept {
        length = std::min(length, kLongest - length_);
        std::memcpy(text_ + length_, text, length);
        length_ += length;
        text_[length_] = '\0';
    }

#if defined(__GNUC__)
    __attribute__((format(printf, 2, 0)))  // argument 1 is the object
#endif
    void
    AppendFormatted(const char* format, std::va_list arguments) noexcept {
        char* end = text_ + length_;
        const std::size_t room = kLongest - length_;  // characters
#if defined(_WIN32)
        // The C runtime's own formatter, which the host has loaded anyway: it
        // writes at most `room` characters and gives -1 when they do not
        // fit. The toolchain's replacement would bring its own locale and
        // wide-character machinery into every component.
        const int length = _vsnprintf(end, room, format, arguments);
        length_ = length < 0 ? kLongest : length_ + static_cast<std::size_t>(length);
#else
        const int length = std::vsnprintf(end, room + 1, format, arguments);
        length_ =
            length < 0 ? length_ : std::min(kLongest, length_ + static_cast<std::size_t>(length));
#endif
        text_[length_] = '\0';  // terminated whatever the C runtime did
    }

    void Send(int severity) const noexcept {
        if (storedCallbacks.messageFunc != nullptr) {
            storedCallbacks.messageFunc(severity, text_);
        }
    }

  private:
    char text_[kLongest + 1] = {};
    std::size_t length_ = 0;
};

}  // namespace

void StoreHostCallbacks(MessageFunc messageFunc, QueryFunc queryFunc) noexcept {
    storedCallbacks = {messageFunc, queryFunc};
}

QueryFunc HostQueryFunc() noexcept {
    return storedCallbacks.queryFunc != nullptr ? storedCallbacks.queryFunc : &FailQuery;
}

int QueryHostText(char* buffer, std::int64_t bufferSize, QueryArgs& args) noexcept {
    return HostQueryFunc()(UDM_QUERY_TEXT, buffer, &args, bufferSize);
}

void SendInstanceMessage(int severity, const char* instanceName, std::size_t nameCapacity,
                         const char* format, ...) noexcept {
    if (storedCallbacks.messageFunc == nullptr) {
        return;
    }
    static constexpr char kPrefix[] = UDM_MESSAGE_PREFIX;
    static constexpr char kSeparator[] = " : ";
    MessageText text;
    text.Append(kPrefix, sizeof kPrefix - 1);
    text.Append(instanceName, BoundedLength(instanceName, nameCapacity));
    text.Append(kSeparator, sizeof kSeparator - 1);
    std::va_list arguments;
    va_start(arguments, format);
    text.AppendFormatted(format, arguments);
    va_end(arguments);
    text.Send(severity);
}

bool FetchInstanceName(char* field, std::size_t capacity, MemHandle instance) noexcept {
    QueryArgs args{.selector = UDM_SELECT_INSTANCE_NAME, .argument = 0};
    std::memcpy(&args.argument, &instance, sizeof instance);  // the handle's bytes
    if (QueryHostText(field, static_cast<std::int64_t>(capacity), args) == 0) {
        return true;
    }
    SendInstanceMessage(kNameQueryFailedSeverity, field, capacity,
                        "Error retrieving model instance name !");
    return false;
}

}  // namespace rovesk
