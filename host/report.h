// What udm-host's commands print: the same facts as plain text and as one
// JSON document (--json).
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

#include "host/contract/contract.h"
#include "host/reference_host.h"

namespace rovesk::host {

using Json = nlohmann::ordered_json;

Json ToJson(const VariableDescription& entry);
// The messages as kept: each with its count, and the number dropped.
Json ToJson(const MessageStore& messages);

// "node", "output" or "other".
const char* KindName(std::int32_t kind);

// The identification and the description table, as describe prints them.
Json DescriptionJson(Session& session, const contract::Description& description);
void PrintDescription(Session& session, const contract::Description& description,
                      std::ostream& out);

// "messages: none", or one line per kept message ("(3 times)" for repeats)
// and a note of those dropped.
void PrintMessages(const MessageStore& messages, std::ostream& out);

// "findings:" and one indented line per finding, with a note of those
// dropped; nothing when there are none.
void PrintFindings(std::span<const contract::Finding> findings, std::size_t dropped,
                   std::ostream& out);

}  // namespace rovesk::host

namespace rovesk::host::contract {

// A finding in JSON, as every command writes it and validate reads back what
// its case groups wrote: the texts under their names ("case" only when the
// finding has one), then its Text as "text". Reading takes a missing text as
// empty and ignores "text". nlohmann/json finds the pair by the argument's
// namespace: Json(finding), Json(findings) for an array, json.get<Finding>().
void to_json(Json& json, const Finding& finding);
void from_json(const Json& json, Finding& finding);

}  // namespace rovesk::host::contract
