// The host's side of the two callbacks that a component calls back through:
// its messages, kept in a MessageStore, and its text queries, answered with
// the instance's name and texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interface/records.h"

namespace rovesk::host {

// Longest message text the host accepts, without its terminator.
inline constexpr std::size_t kMaxMessageLength = 255;

struct Message {
    int severity;
    std::string text;         // at most kMaxMessageLength characters, as shown
    std::string source = {};  // the instance whose call brought it; empty outside calls
    std::size_t count = 1;    // identical messages from the same source
    // What was wrong with the text itself: it was null, or it had no
    // terminator within kMaxMessageLength + 1 bytes (then it is cut).
    bool null = false;
    bool overlong = false;
};

// The messages a host keeps: an identical message from the same source is
// counted rather than stored again, and at most kMaxKept different ones are
// kept; the rest are counted as dropped.
class MessageStore {
  public:
    static constexpr std::size_t kMaxKept = 100;

    void Add(Message message);
    void clear() noexcept;

    std::size_t size() const noexcept { return kept_.size(); }
    bool empty() const noexcept { return kept_.empty(); }
    const Message& operator[](std::size_t i) const { return kept_[i]; }
    const Message& front() const { return kept_.front(); }
    auto begin() const noexcept { return kept_.begin(); }
    auto end() const noexcept { return kept_.end(); }
    std::size_t dropped() const noexcept { return dropped_; }
    // Messages received, repeats and dropped ones included.
    std::size_t received() const noexcept { return received_; }

  private:
    std::vector<Message> kept_;
    std::size_t dropped_ = 0;
    std::size_t received_ = 0;
};

// How the host answers the instance-name query.
enum class NameQuery {
    kAnswer,        // the registered name, result 0
    kFail,          // buffer untouched, result 1
    kLongName,      // a 259-character name filling the buffer, result 0
    kUnterminated,  // the whole buffer filled without a terminator, result 1
};

// Longest name field the host fills: the family's instance-name field.
inline constexpr std::size_t kNameFieldSize = 260;

// An instance's texts 1 to 3: what the host answers to the text queries of
// selectors 1.0, 2.0 and 3.0 during the instance's calls (cut, as every
// answer, to the buffer and to kNameFieldSize bytes). A text not given fails
// its query; what a component makes of a text is the component's affair.
using InstanceTexts = std::array<std::optional<std::string>, 3>;

// The host's side of the callbacks. The callbacks are plain C functions, so
// they reach the one active Host through a static pointer: a process drives
// its components through one Host at a time, as the simulator does. Both
// accept any arguments, never throw, and read or write no further than the
// sizes they were given (and never more than kNameFieldSize or
// kMaxMessageLength + 1 bytes).
class Host {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static int OnMessage(int severity, const char* text) noexcept;
    static int OnQuery(int request, char* buffer, QueryArgs* args,
                       std::int64_t bufferSize) noexcept;

    void RegisterName(MemHandle instance, std::string name) { names_[instance] = std::move(name); }

    NameQuery nameQuery = NameQuery::kAnswer;
    MessageStore messages;
    int queryCount = 0;
    // Each callback in order of arrival: 'Q' a query, 'M' a message; the
    // last 64 only.
    std::string callOrder;
    // The name of the instance on whose behalf the library is called, for
    // messages; null outside calls.
    const std::string* source = nullptr;
    // That instance's texts, for the text queries; null outside calls.
    const InstanceTexts* callTexts = nullptr;
    // Message texts that were null, or longer than kMaxMessageLength.
    std::size_t nullTexts = 0;
    std::size_t overlongTexts = 0;

  private:
    // The text behind a query's selector and argument, or nothing: every
    // text the host answers with comes from here.
    std::optional<std::string> Answer(double selector, std::uint64_t argument) const;
    void Record(char call);

    std::map<MemHandle, std::string> names_;
};

}  // namespace rovesk::host
