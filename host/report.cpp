/*
 * Turns what the host holds about a library (its description, messages, findings and errors) into
 * aligned text or JSON values. The text printers pass the strings they are given through
 * Printable, which escapes control characters as well as bytes that are not UTF-8. The JSON
 * builders leave strings as they are, and WriteDocument escapes the bad bytes of the finished
 * document just before dumping it. Both ways end in Escape, which walks a string one UTF-8
 * sequence at a time.
 */
#include "host/report.h"

#include <iomanip>
#include <ostream>
#include <string>

namespace rovesk::host {
namespace {

// The length of the UTF-8 sequence that starts at text[at], 0 when the byte
// there starts none (RFC 3629: no overlong forms, no surrogates, nothing
// beyond U+10FFFF).
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    // Past the end this yields 0, which lies below every continuation range, so a sequence cut off
    // by the end of the text fails the checks below without a bounds test of its own.
    const auto byte = [&](std::size_t k) {
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
    };
    const auto continues = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(k) >= low && byte(k) <= high;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    // Leads 0x80 to 0xC1 match no branch and end at the final 0: up to 0xBF they are continuation
    // bytes, and 0xC0 and 0xC1 could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continues(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // Only the second byte has a narrower range. After 0xE0, a byte below 0xA0 would spell a
        // code point under U+0800, an overlong form; after 0xED, a byte above 0x9F would spell a
        // surrogate. So ED A0 80, which would be U+D800, gives 0.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // The same narrowing for four bytes: after 0xF0, a second byte below 0x90 would be
        // overlong, and after 0xF4 one above 0x8F would pass U+10FFFF.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// Writes exactly two digits from the low eight bits of `value`: 0x1B after the prefix \x becomes
// \x1B.
void AppendHex(std::string& text, const char* prefix, unsigned value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    text += prefix;
    text += kDigits[(value >> 4) & 0xF];
    text += kDigits[value & 0xF];
}

// `text` with its bytes that are not UTF-8 escaped, and its control
// characters too when `controls`; `invalid` tells whether there was a byte
// that is not UTF-8.
std::string Escape(std::string_view text, bool controls, bool& invalid) {
    std::string shown;
    // A lower bound only: an escaped byte takes four characters, so the string may still grow.
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        const auto lead = static_cast<unsigned char>(text[at]);
        // Only the one byte is consumed, so that reading resumes at the very next one: E2 41
        // becomes \xE2 followed by a plain A, and no valid character after a broken sequence is
        // lost.
        if (length == 0) {
            AppendHex(shown, "\\x", lead);
            // Set here but never cleared, so the caller must start it as false.
            invalid = true;
            at += 1;
            continue;
        }
        // The lead byte is the whole character when the length is 1, so this catches the ASCII
        // controls and DEL. Without `controls` they are kept, and the JSON writer escapes them
        // itself.
        if (controls && length == 1 && (lead < 0x20 || lead == 0x7F)) {
            switch (lead) {
                case '\n':
                    shown += "\\n";
                    break;
                case '\r':
                    shown += "\\r";
                    break;
                case '\t':
                    shown += "\\t";
                    break;
                default:
                    AppendHex(shown, "\\x", lead);
            }
        } else if (controls && length == 2 && lead == 0xC2 &&
                   static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            AppendHex(shown, "\\u00", static_cast<unsigned char>(text[at + 1]));
        } else {
            shown.append(text.substr(at, length));
        }
        at += length;
    }
    return shown;
}

}  // namespace

std::string Printable(std::string_view text) {
    bool invalid = false;
    return Escape(text, true, invalid);
}

// Recurses through arrays and objects and rewrites strings in place. Iterating an object yields
// its values, so keys are not touched; numbers, booleans and null give false.
bool EscapeInvalidUtf8(Json& json) {
    bool invalid = false;
    if (json.is_string()) {
        std::string& text = json.get_ref<std::string&>();
        text = Escape(text, false, invalid);
    } else if (json.is_structured()) {
        for (Json& element : json) {
            // The recursive call stands left of the || so that it runs for every element. The
            // other way round, the first bad text would short-circuit the escaping of all those
            // after it.
            invalid = EscapeInvalidUtf8(element) || invalid;
        }
    }
    return invalid;
}

void WriteDocument(Json document, std::ostream& out, bool escapedBefore) {
    // The escaping must come first in this condition, or a true `escapedBefore` would skip it. It
    // works on the by-value copy, so the caller's document keeps its bytes. Adding the key needs
    // the document to be an object, as indexing an array by name throws.
    if (EscapeInvalidUtf8(document) || escapedBefore) {
        document["escapedBytes"] = "bytes of texts that are not UTF-8 are shown as \\xHH";
    }
    // Escaped as they are, the texts are UTF-8; replacing stays the last
    // defence, so that writing can never throw.
    out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

Json ErrorDocument(std::string_view command, std::string_view kind, std::string_view text) {
    // A braced list whose elements are all pairs led by a string becomes a JSON object, here an
    // outer one with a nested one under "error".
    return {{"command", command}, {"error", {{"kind", kind}, {"text", text}}}};
}

Json ToJson(const VariableDescription& entry) {
    Json json{{"name", entry.name},
              {"kind", entry.kind},
              {"kindName", KindName(entry.kind)},
              {"description", entry.description}};
    // For any other kind the key is absent, not empty.
    if (entry.kind == UDM_KIND_NODE) {
        json["nature"] = entry.nature;
    }
    return json;
}

Json ToJson(const MessageStore& messages) {
    // Starting from an explicit array makes an empty store print as [] and not as null.
    Json kept = Json::array();
    for (const Message& message : messages) {
        kept.push_back({{"instance", message.source},
                        {"severity", message.severity},
                        {"text", message.text},
                        {"count", message.count},
                        {"null", message.null},
                        {"overlong", message.overlong}});
    }
    return {{"received", messages.received()}, {"kept", kept}, {"dropped", messages.dropped()}};
}

// A component may declare any number as its kind, so unknown ones share one name; ToJson writes
// the number beside it, which keeps them apart.
const char* KindName(std::int32_t kind) {
    switch (kind) {
        case UDM_KIND_NODE:
            return "node";
        case UDM_KIND_OUTPUT:
            return "output";
        default:
            return "other";
    }
}

Json DescriptionJson(Session& session, const contract::Description& description) {
    ComponentLibrary& library = session.library();
    const ModelInitInfo& init = session.initInfo();
    Json entries = Json::array();
    for (const VariableDescription& entry : description.entries) {
        entries.push_back(ToJson(entry));
    }
    return {{"library", library.path()},
            {"interfaceVersion", library.getVersionNumber()},
            {"optionWord", library.udcModelOpt()},
            {"modelInitInfo",
             {{"result", session.initResult()},
              {"nodeCount", init.nodeCount},
              {"instanceDataSize", init.instanceDataSize},
              {"thirdWord", init.thirdWord}}},
            {"entries", entries}};
}

void PrintDescription(Session& session, const contract::Description& description,
                      std::ostream& out) {
    ComponentLibrary& library = session.library();
    const ModelInitInfo& init = session.initInfo();
    out << "library            " << Printable(library.path()) << '\n'
        << "interface version  " << library.getVersionNumber() << '\n'
        << "option word        " << library.udcModelOpt() << '\n'
        << "ModelInitInfo      nodeCount " << init.nodeCount << ", instanceDataSize "
        << init.instanceDataSize << ", thirdWord " << init.thirdWord;
    // The text mentions the result only when it is not 0; the JSON gives it in both cases.
    if (session.initResult() != 0) {
        out << " (UDMInit returned " << session.initResult() << ')';
    }
    // The left alignment stays set on the stream, while a width applies to the next item only,
    // which is why each column sets its own. Widths pad but never cut, so a long name shifts the
    // rest of its row.
    out << "\n\n"
        << std::left << std::setw(7) << "index" << std::setw(8) << "name" << std::setw(8) << "kind"
        << std::setw(17) << "nature"
        << "description\n";
    for (std::size_t index = 0; index < description.entries.size(); ++index) {
        const VariableDescription& entry = description.entries[index];
        out << std::setw(7) << index << std::setw(8) << Printable(entry.name) << std::setw(8)
            << KindName(entry.kind) << std::setw(17)
            << (entry.nature.empty() ? "-" : Printable(entry.nature))
            << Printable(entry.description) << '\n';
    }
    // Puts back right alignment, the usual padding side, because the flag would otherwise stay on
    // the caller's stream.
    out << std::right;
}

void PrintMessages(const MessageStore& messages, std::ostream& out) {
    if (messages.empty()) {
        out << "messages: none\n";
        return;
    }
    out << "messages:\n";
    for (const Message& message : messages) {
        out << "  severity " << message.severity << ": "
            << (message.null ? "(null text)" : Printable(message.text));
        if (message.overlong) {
            out << " [cut to " << kMaxMessageLength << " characters]";
        }
        if (message.count > 1) {
            out << " (" << message.count << " times)";
        }
        out << '\n';
    }
    if (messages.dropped() > 0) {
        out << "  ... and " << messages.dropped() << " more, not kept (at most "
            << MessageStore::kMaxKept << " different messages are)\n";
    }
}

void PrintFindings(std::span<const contract::Finding> findings, std::size_t dropped,
                   std::ostream& out) {
    // With no findings given nothing is printed, whatever `dropped` says.
    if (findings.empty()) {
        return;
    }
    out << "findings:\n";
    for (const contract::Finding& finding : findings) {
        // The sentence is escaped as a whole, so a line break inside one of its texts cannot split
        // the finding over two lines.
        out << "  " << Printable(contract::Text(finding)) << '\n';
    }
    if (dropped > 0) {
        out << "  ... and " << dropped << " more\n";
    }
}

}  // namespace rovesk::host

namespace rovesk::host::contract {
namespace {

// A finding's texts under their JSON names, in the order written: the one
// list that writing and reading share.
struct FindingField {
    const char* name;
    // A pointer to the member, which lets one loop reach every text of a finding.
    std::string Finding::*text;
    bool omittedWhenEmpty;  // "case": only validate's findings have one
};
// Json keeps insertion order, so this order is the order in the document. A new text needs a row
// here to be both written and read.
constexpr FindingField kFindingFields[] = {
    {"rule", &Finding::rule, false},         {"call", &Finding::call, false},
    {"instance", &Finding::instance, false}, {"subject", &Finding::subject, false},
    {"what", &Finding::what, false},         {"expected", &Finding::expected, false},
    {"seen", &Finding::seen, false},         {"case", &Finding::caseName, true}};

}  // namespace

void to_json(Json& json, const Finding& finding) {
    json = Json::object();
    for (const FindingField& field : kFindingFields) {
        // The dot binds tighter than .*, so this reads finding.*(field.text), the member that the
        // row points to.
        if (!field.omittedWhenEmpty || !(finding.*field.text).empty()) {
            json[field.name] = finding.*field.text;
        }
    }
    json["text"] = Text(finding);
}

void from_json(const Json& json, Finding& finding) {
    for (const FindingField& field : kFindingFields) {
        // For a value that is not an object the result is end(), and the test below stops there
        // before it dereferences anything.
        const auto text = json.is_object() ? json.find(field.name) : json.end();
        // Every member is assigned, found or not, so a reused Finding keeps nothing from before.
        // With {"rule": 5} the rule becomes empty, as 5 is not a string.
        finding.*field.text =
            text != json.end() && text->is_string() ? text->get<std::string>() : "";
    }
}

}  // namespace rovesk::host::contract
