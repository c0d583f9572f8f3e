// The host's two callbacks as UDMInit stored them, and the calls through them.
//
// The pair lives in the component's static storage from the first UDMInit
// until the next one replaces it; before any UDMInit both are null. The host
// makes one call into a component at a time, so no lock guards it. Callbacks
// run on the calling thread and never after the UDMMain64 call that made them
// returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/records.h"

// Every message of the family opens with this prefix, the instance name and
// " : " (SendInstanceMessage adds all three).
#define UDM_MESSAGE_PREFIX "Orvane1 - "

namespace rovesk {

// Longest message text, without its terminator; messages are formed in a
// buffer of this size plus one.
inline constexpr int kMaxMessageLength = 255;

// Severity of the message that a failed instance-name query gives.
inline constexpr int kNameQueryFailedSeverity = 2;

void StoreHostCallbacks(MessageFunc messageFunc, QueryFunc queryFunc) noexcept;

// The stored QueryFunc, or, before any UDMInit or after one with a null
// QueryFunc, one that fails every query (-1) and leaves the buffer alone. Safe
// to hand to the support library's query shortcuts (support/host_query.h).
QueryFunc HostQueryFunc() noexcept;

// Puts one text query through HostQueryFunc(); returns its result.
int QueryHostText(char* buffer, std::int64_t bufferSize, QueryArgs& args) noexcept;

// Sends UDM_MESSAGE_PREFIX, the instance name, " : " and the formatted text,
// cut to kMaxMessageLength characters. The name is read no further than
// nameCapacity bytes, so an unterminated name field is safe.
#if defined(__GNUC__)
__attribute__((format(printf, 4, 5)))
#endif
void SendInstanceMessage(int severity, const char* instanceName, std::size_t nameCapacity,
                         const char* format, ...) noexcept;

// Asks the host for the instance's name (selector UDM_SELECT_INSTANCE_NAME,
// with the instance's handle) into the field. When the query fails it says so
// at kNameQueryFailedSeverity, "Orvane1 - NAME : Error retrieving model
// instance name !", with whatever the host left in the field, and returns
// false.
bool FetchInstanceName(char* field, std::size_t capacity, MemHandle instance) noexcept;

}  // namespace rovesk
