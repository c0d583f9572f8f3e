#include "host/report.h"

#include <iomanip>
#include <ostream>
#include <string>

namespace rovesk::host {

Json ToJson(const VariableDescription& entry) {
    Json json{{"name", entry.name},
              {"kind", entry.kind},
              {"kindName", KindName(entry.kind)},
              {"description", entry.description}};
    if (entry.kind == UDM_KIND_NODE) {
        json["nature"] = entry.nature;
    }
    return json;
}

Json ToJson(const MessageStore& messages) {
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
    out << "library            " << library.path() << '\n'
        << "interface version  " << library.getVersionNumber() << '\n'
        << "option word        " << library.udcModelOpt() << '\n'
        << "ModelInitInfo      nodeCount " << init.nodeCount << ", instanceDataSize "
        << init.instanceDataSize << ", thirdWord " << init.thirdWord;
    if (session.initResult() != 0) {
        out << " (UDMInit returned " << session.initResult() << ')';
    }
    out << "\n\n"
        << std::left << std::setw(7) << "index" << std::setw(8) << "name" << std::setw(8) << "kind"
        << std::setw(17) << "nature"
        << "description\n";
    for (std::size_t index = 0; index < description.entries.size(); ++index) {
        const VariableDescription& entry = description.entries[index];
        out << std::setw(7) << index << std::setw(8) << entry.name << std::setw(8)
            << KindName(entry.kind) << std::setw(17) << (entry.nature.empty() ? "-" : entry.nature)
            << entry.description << '\n';
    }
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
            << (message.null ? "(null text)" : message.text);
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
    if (findings.empty()) {
        return;
    }
    out << "findings:\n";
    for (const contract::Finding& finding : findings) {
        out << "  " << contract::Text(finding) << '\n';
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
    std::string Finding::*text;
    bool omittedWhenEmpty;  // "case": only validate's findings have one
};
constexpr FindingField kFindingFields[] = {
    {"rule", &Finding::rule, false},         {"call", &Finding::call, false},
    {"instance", &Finding::instance, false}, {"subject", &Finding::subject, false},
    {"what", &Finding::what, false},         {"expected", &Finding::expected, false},
    {"seen", &Finding::seen, false},         {"case", &Finding::caseName, true}};

}  // namespace

void to_json(Json& json, const Finding& finding) {
    json = Json::object();
    for (const FindingField& field : kFindingFields) {
        if (!field.omittedWhenEmpty || !(finding.*field.text).empty()) {
            json[field.name] = finding.*field.text;
        }
    }
    json["text"] = Text(finding);
}

void from_json(const Json& json, Finding& finding) {
    for (const FindingField& field : kFindingFields) {
        finding.*field.text = json.value(field.name, std::string());
    }
}

}  // namespace rovesk::host::contract
