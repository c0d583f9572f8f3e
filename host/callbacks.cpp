/*
 * Receives a component's messages and answers its text queries for whichever Host is active.
 * Constructing a Host makes it the target of the static callbacks, and they do nothing but return
 * a fixed result while none is active. A message is bounded, labelled with the current source and
 * handed to the store, which folds repeats; a query is looked up by Answer and copied, cut if need
 * be, into the caller's buffer. The source and callTexts pointers are read during each callback,
 * so what they point to must outlive the call.
 */
#include "host/callbacks.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rovesk::host {
namespace {

Host* activeHost = nullptr;

}  // namespace

// Repeats are sought before the limit is tested, so a full store still counts them: with 100 kept,
// a repeat raises its count and only a new message raises dropped_.
void MessageStore::Add(Message message) {
    ++received_;
    for (Message& kept : kept_) {
        if (kept.severity == message.severity && kept.text == message.text &&
            kept.source == message.source && kept.null == message.null &&
            kept.overlong == message.overlong) {
            ++kept.count;
            return;
        }
    }
    if (kept_.size() == kMaxKept) {
        ++dropped_;
        return;
    }
    kept_.push_back(std::move(message));
}

void MessageStore::clear() noexcept {
    kept_.clear();
    dropped_ = 0;
    received_ = 0;
}

Host::Host() {
    // The Host constructed last takes over the callbacks, and destroying it does not give them
    // back to an earlier one.
    activeHost = this;
}

Host::~Host() {
    // An older Host that goes away must not detach a newer one.
    if (activeHost == this) {
        activeHost = nullptr;
    }
}

void Host::Record(char call) {
    constexpr std::size_t kKept = 64;
    if (callOrder.size() == kKept) {
        callOrder.erase(0, 1);
    }
    callOrder += call;
}

int Host::OnMessage(int severity, const char* text) noexcept {
    try {
        if (activeHost == nullptr) {
            return 0;
        }
        Host& host = *activeHost;
        Message message{severity, {}, host.source != nullptr ? *host.source : std::string()};
        if (text == nullptr) {
            message.null = true;
            ++host.nullTexts;
        } else {
            // A text is read up to its terminator, and never beyond the
            // longest message plus its terminator.
            std::size_t length = strnlen(text, kMaxMessageLength + 1);
            // A length of 256 means that no terminator was found in the bytes examined; a text of
            // exactly 255 characters is kept whole.
            if (length > kMaxMessageLength) {
                message.overlong = true;
                ++host.overlongTexts;
                length = kMaxMessageLength;
            }
            message.text.assign(text, length);
        }
        host.messages.Add(std::move(message));
        host.Record('M');
    } catch (...) {
        // Out of memory: the message is lost, the component goes on.
    }
    return 0;
}

int Host::OnQuery(int request, char* buffer, QueryArgs* args, std::int64_t bufferSize) noexcept {
    try {
        if (activeHost == nullptr || request != UDM_QUERY_TEXT || args == nullptr) {
            return 1;
        }
        Host& host = *activeHost;
        ++host.queryCount;
        host.Record('Q');
        // A size of zero or less must stop here: -1 would turn into a huge unsigned number below,
        // and 0 would make size - 1 wrap around. The query has already been counted and recorded
        // by then.
        if (buffer == nullptr || bufferSize <= 0) {
            return 1;
        }
        // The host writes no more than the family's name field, whatever
        // size it is told.
        const std::size_t size =
            std::min(static_cast<std::uint64_t>(bufferSize), std::uint64_t{kNameFieldSize});
        // Handled apart from Answer, whose texts are always terminated when copied.
        if (args->selector == UDM_SELECT_INSTANCE_NAME &&
            host.nameQuery == NameQuery::kUnterminated) {
            std::memset(buffer, 'u', size);
            return 1;
        }
        const std::optional<std::string> text = host.Answer(args->selector, args->argument);
        if (!text) {
            return 1;
        }
        // One byte is kept for the terminator: "Damper" in a buffer of 4 becomes "Dam", and the
        // result is still 0.
        const std::size_t length = std::min(text->size(), size - 1);
        std::memcpy(buffer, text->data(), length);
        buffer[length] = '\0';
        return 0;
    } catch (...) {
        return 1;
    }
}

// The selectors of texts 1, 2 and 3.
constexpr std::array<double, 3> kTextSelectors{1.0, 2.0, 3.0};

std::optional<std::string> Host::Answer(double selector, std::uint64_t argument) const {
    if (selector == UDM_SELECT_INSTANCE_NAME) {
        switch (nameQuery) {
            case NameQuery::kFail:
            case NameQuery::kUnterminated:
                return std::nullopt;
            case NameQuery::kLongName:
                return std::string(kNameFieldSize - 1, 'n');
            case NameQuery::kAnswer:
                break;
        }
        MemHandle instance;
        // The argument carries the handle's bytes, so they are copied back into a handle rather
        // than converted as a number.
        std::memcpy(&instance, &argument, sizeof instance);
        const auto found = names_.find(instance);
        if (found == names_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    for (std::size_t k = 0; k < kTextSelectors.size(); ++k) {
        // The match is exact: 2.0 gives the text at index 1, while 1.5 matches nothing and fails
        // the query.
        if (selector == kTextSelectors[k]) {
            return callTexts != nullptr ? (*callTexts)[k] : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace rovesk::host
