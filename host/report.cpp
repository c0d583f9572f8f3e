#include "host/report.h"

#include <iomanip>
#include <ostream>
#include <string>

namespace rovesk::host {

Json ToJson(const contract::Finding& finding) {
    Json json{{"rule", finding.rule},       {"call", finding.call}, {"instance", finding.instance},
              {"subject", finding.subject}, {"what", finding.what}, {"expected", finding.expected},
              {"seen", finding.seen}};
    if (!finding.caseName.empty()) {
        json["case"] = finding.caseName;
    }
    json["text"] = contract::Text(finding);
    return json;
}

Json ToJson(std::span<const contract::Finding> findings) {
    Json json = Json::array();
    for (const contract::Finding& finding : findings) {
        json.push_back(ToJson(finding));
    }
    return json;
}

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
