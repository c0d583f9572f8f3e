// The host's two callbacks as UDMInit stored them, and the calls through them.
//
// The pair lives in static storage from the first UDMInit until the next one
// replaces it; before any UDMInit both are null. The host makes one call into
// the library at a time, so no lock guards it. Callbacks run on the calling
// thread and never after the UDMMain64 call that made them returns.
#pragma once

#include "interface/records.h"

namespace rovesk {

// Longest message text, without its terminator; messages are formed in a
// buffer of this size plus one.
inline constexpr int kMaxMessageLength = 255;

void StoreHostCallbacks(MessageFunc messageFunc, QueryFunc queryFunc) noexcept;

// Forms a message with printf conventions, cut to kMaxMessageLength
// characters, and sends it with the severity. Without a MessageFunc nothing
// is sent.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void SendHostMessage(int severity, const char* format, ...) noexcept;

// Puts one text query to the stored QueryFunc. Without a QueryFunc the query
// is not made and counts as failed (-1).
int QueryHostText(char* buffer, std::int64_t bufferSize, QueryArgs& args) noexcept;

}  // namespace rovesk
