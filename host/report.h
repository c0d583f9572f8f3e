// What udm-host's commands print: the same facts as plain text and as one
// JSON document (--json).
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/contract/contract.h"
#include "host/reference_host.h"

namespace rovesk::host {

using Json = nlohmann::ordered_json;

// A text that may hold anything (a component's message, name or output, a
// path) as the text reports show it: control bytes, and bytes that are not
// part of UTF-8, escaped as \n, \r, \t, \xHH (\u0085 for the controls
// beyond ASCII), so that nothing a component says can move the cursor,
// colour the terminal or start a line of its own. Valid UTF-8 is kept.
std::string Printable(std::string_view text);

// Escapes, in every text of `json`, each byte that is not part of UTF-8 as
// the four characters \xHH; true when there was one.
bool EscapeInvalidUtf8(Json& json);

// Writes `document` as a command's one JSON document on `out`. Bytes that
// are not UTF-8 are escaped (EscapeInvalidUtf8), and the document then says
// so under "escapedBytes", as it does when `escapedBefore` (texts that came
// escaped, as validate's case groups send them).
void WriteDocument(Json document, std::ostream& out, bool escapedBefore = false);

// What a command that cannot give its report prints with --json:
// {"command": ..., "error": {"kind": ..., "text": ...}}; kind "usage" for a
// wrong command line, "failure" for anything else.
Json ErrorDocument(std::string_view command, std::string_view kind, std::string_view text);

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
// finding has one), then its Text as "text". Reading takes a text that is
// missing or not a string (or a JSON value that is not an object) as empty,
// never throws, and ignores "text". nlohmann/json finds the pair by the argument's
// namespace: Json(finding), Json(findings) for an array, json.get<Finding>().
void to_json(Json& json, const Finding& finding);
void from_json(const Json& json, Finding& finding);

}  // namespace rovesk::host::contract
