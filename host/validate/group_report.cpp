/*
 * Carries a group's results between processes as lines of JSON, one record to a line.
 * GroupReportWriter::Record writes them, and ReadGroupReport splits the text, has IsRecord check
 * the shape of each and lets Read apply it to a GroupReport. Read works as a small state machine:
 * cases open and close one at a time, findings belong to the open case, and nothing may follow the
 * end of the group. The first record that breaks a rule stops the reading, and what was read
 * before it is kept.
 */
#include "host/validate/group_report.h"

namespace rovesk::host::validate {
namespace {

// Whether `record` is {KEY: VALUE} of a kind the protocol knows, with
// "escaped": true beside it or not.
bool IsRecord(const Json& record, std::string& key) {
    if (!record.is_object() || record.empty() || record.size() > 2) {
        return false;
    }
    const auto escaped = record.find("escaped");
    // A second member is accepted only if it is "escaped": true. A lone "escaped" gets past this
    // check but matches no key in the loop, so it is refused as well.
    if (record.size() == 2 && (escaped == record.end() || *escaped != true)) {
        return false;
    }
    for (const auto& [name, value] : record.items()) {
        if (name == "escaped" && record.size() == 2) {
            continue;
        }
        key = name;
        if (name == "case" || name == "call" || name == "end" || name == "skip") {
            return value.is_string();
        }
        if (name == "done") {
            return value == true;
        }
        if (name == "finding") {
            if (!value.is_object()) {
                return false;
            }
            // Checked here so that converting the finding in Read meets strings alone.
            for (const Json& text : value) {
                if (!text.is_string()) {
                    return false;
                }
            }
            return true;
        }
    }
    return false;
}

// Reads one record into `report`; the reason when it breaks the protocol.
std::string Read(const Json& record, GroupReport& report) {
    std::string key;
    if (!IsRecord(record, key)) {
        return "is not a record the protocol knows";
    }
    if (report.done) {
        return "follows the group's end";
    }
    report.escaped = report.escaped || record.contains("escaped");
    const Json& value = record[key];
    // Only the last case can be open, as a new one is refused until the one before has ended.
    ReportedCase* open =
        !report.cases.empty() && !report.cases.back().ended ? &report.cases.back() : nullptr;
    if (key == "call") {
        // Allowed outside a case too, because loading the description makes calls before the first
        // case. Each call replaces the last, so after a crash this names the one that was under
        // way.
        report.lastCall = value.get<std::string>();
    } else if (key == "case") {
        if (open != nullptr) {
            return "begins a case while case '" + open->name + "' is open";
        }
        if (report.skip) {
            return "begins a case after the group was skipped";
        }
        report.cases.push_back({value.get<std::string>()});
    } else if (key == "finding") {
        if (open == nullptr) {
            return "reports a finding outside any case";
        }
        contract::Finding finding = value.get<contract::Finding>();
        // The case name comes from the enclosing case, whatever the record itself says.
        finding.caseName = open->name;
        report.findings.push_back(std::move(finding));
        ++open->findings;
    } else if (key == "end") {
        if (open == nullptr || open->name != value.get<std::string>()) {
            return "ends a case that is not open";
        }
        open->ended = true;
    } else if (key == "skip") {
        if (open != nullptr || report.skip) {
            return "skips the group in the midst of it";
        }
        report.skip = value.get<std::string>();
    } else if (open != nullptr) {
        return "ends the group while case '" + open->name + "' is open";
    } else if (report.cases.empty() && !report.skip) {
        return "ends the group without a case run or skipped";
    } else {
        report.done = true;
    }
    return {};
}

}  // namespace

void GroupReportWriter::Record(Json record) const {
    // Bytes that are not valid UTF-8 cannot stand in JSON, so they are escaped first and the
    // record is marked, which tells the reader that its text is not verbatim.
    if (EscapeInvalidUtf8(record)) {
        record["escaped"] = true;
    }
    // The indent of -1 keeps the record on one line, and line breaks within strings are escaped,
    // so the added newline is a sure end mark.
    sink_(record.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n');
}

GroupReport ReadGroupReport(std::string_view records) {
    GroupReport report;
    std::size_t number = 0;
    // Text after the last newline is left unread: a record cut off when the process died is not
    // counted as malformed.
    for (std::size_t end = records.find('\n'); end != std::string_view::npos;
         end = records.find('\n')) {
        const std::string_view line = records.substr(0, end);
        records.remove_prefix(end + 1);
        ++number;
        // With exceptions turned off, text that does not parse comes back as a discarded value,
        // reported for example as "record 3 is not JSON".
        const Json record = Json::parse(line, nullptr, false);
        const std::string wrong = record.is_discarded() ? "is not JSON" : Read(record, report);
        if (!wrong.empty()) {
            report.malformed = "record " + std::to_string(number) + " " + wrong;
            break;
        }
    }
    return report;
}

}  // namespace rovesk::host::validate
