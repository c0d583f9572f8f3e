// udm-host describe and udm-host check.
#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/contract/contract.h"
#include "host/report.h"

namespace rovesk::host {
namespace {

// The solution that check evaluates on: slot k holds 10 k + 2.5.
double SolutionSlot(std::size_t slot) {
    // Slot 0 gives 2.5 and slot 3 gives 32.5: the values all differ and none is zero, so a
    // component that reads the wrong slot can show in the right-hand side. CheckCommand prints
    // this formula as text, so the two must change together.
    return 10.0 * static_cast<double>(slot) + 2.5;
}

constexpr Operand kOperands[] = {kLibraryOperand};

// "1 finding(s): the host refuses this component", check's result line.
std::string Refusal(std::size_t findings) {
    return std::to_string(findings) + " finding(s): the host refuses this component";
}

// The session on the library; nothing, with the report written, when the
// library does not load: the same answer as a library that loads and breaks
// the contract, a finding and exit code 1.
std::unique_ptr<Session> Open(std::string_view command, const LibraryOptions& options,
                              std::ostream& out) {
    // A std::runtime_error from either step, the load or SetTexts, becomes the load finding; an
    // exception of another type goes on to the caller.
    try {
        auto session = std::make_unique<Session>(options.library);
        session->SetTexts(options.texts);
        return session;
    } catch (const std::runtime_error& error) {
        const contract::Finding failure = contract::LoadFailure(error.what());
        // Only check gives a verdict, so the command name decides whether the report ends with a
        // summary or result line; describe shows the finding alone.
        const bool check = command == "check";
        if (options.json) {
            Json document{{"command", command},
                          {"library", options.library},
                          {"findings", Json::array({failure})}};
            if (check) {
                document["summary"] = {{"findings", 1}, {"result", "refused"}};
            }
            WriteDocument(std::move(document), out);
        } else {
            out << "library            " << Printable(options.library) << "\n\n";
            // The single finding is passed as a range of one element, with 0 as the number of
            // findings dropped.
            PrintFindings({&failure, 1}, 0, out);
            if (check) {
                out << "result             " << Refusal(1) << '\n';
            }
        }
        // Null tells the command that its report is already written: it returns kExitFailure and
        // prints nothing more.
        return nullptr;
    }
}

}  // namespace

const CommandSpec kDescribeCommand{
    "describe", kOperands, "print the library's description as a host reads it",
    "  print the interface version, option word, ModelInitInfo and the node and\n"
    "  output table of the component library, as a host reads them\n"};

const CommandSpec kCheckCommand{
    "check", kOperands,
    "drive one instance through every call and check each\n"
    "against the plug-in contract",
    "  drive one instance through declare, stamp, evaluate, check-blocks and the\n"
    "  outputs, print what it wrote, and check every call against the plug-in\n"
    "  contract; exit 1 with the findings when the component breaks it\n"};

// Describes without creating an instance, so nothing past the load checks is tested here. The
// session is declared before the checker and so destroyed after it, as the checker keeps a
// reference to it.
int DescribeCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    const ParsedOptions parsed = ParseLibraryOptions(kDescribeCommand, arguments, {}, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const std::unique_ptr<Session> opened = Open("describe", *parsed.options, out);
    if (!opened) {
        return kExitFailure;
    }
    Session& session = *opened;
    contract::ContractChecker checker(session);
    // The result is not needed: whatever description was read is printed even when the host could
    // not go on, and the findings alone decide the exit code.
    checker.CheckLoad();
    if (parsed.options->json) {
        Json json{{"command", "describe"}};
        // Merges the description's keys into the object that already holds the command name, so
        // they stand at the top level beside it.
        json.update(DescriptionJson(session, checker.description()));
        json["findings"] = Json(checker.findings());
        WriteDocument(std::move(json), out);
    } else {
        PrintDescription(session, checker.description(), out);
        if (!checker.clean()) {
            out << '\n';
            PrintFindings(checker.findings(), checker.dropped(), out);
        }
    }
    // A description that breaks the contract is a failure, as in check.
    return checker.clean() ? kExitOk : kExitFailure;
}

// Runs the calls once and records each step twice, in `sequence` for JSON and in `text` for the
// plain report; only at the end is one of them written. The results of most calls are ignored on
// purpose of the flow: a broken rule is kept in the checker, and the sequence goes on to show what
// the component did.
int CheckCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    const ParsedOptions parsed =
        ParseLibraryOptions(kCheckCommand, arguments, {.texts = true}, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const bool json = parsed.options->json;
    const std::unique_ptr<Session> opened = Open("check", *parsed.options, out);
    if (!opened) {
        return kExitFailure;
    }
    Session& session = *opened;
    contract::ContractChecker checker(session);
    const bool usable = checker.CheckLoad();
    Json document{{"command", "check"}};
    document.update(DescriptionJson(session, checker.description()));
    Json sequence = Json::array();
    std::ostringstream text;
    if (usable) {
        auto instance = session.NewInstance("check1");
        // Has to come first: it sizes the vector and matrix blocks that the later calls use.
        // Without declared counts there is nothing to size or read back, so the rest of the
        // sequence is left out.
        const std::optional<contract::Declared> declared = checker.Declare(*instance);
        if (declared) {
            text << "declared           " << declared->extras << " extra variable(s), "
                 << declared->entries << " Jacobian entries; dimension " << declared->dimension()
                 << '\n';
            sequence.push_back({{"call", "call kind 1"},
                                {"extraVariableCount", declared->extras},
                                {"jacobianEntryCount", declared->entries},
                                {"dimension", declared->dimension()}});

            // The entries that Stamp returns are not used, since it returns nothing when a rule
            // was broken. Reading them back from the instance below shows what the blocks hold in
            // that case too.
            checker.Stamp(*instance, *declared);
            text << "\nJacobian entries (row, column, value):\n";
            Json entries = Json::array();
            for (std::size_t element = 0; element < declared->entries; ++element) {
                const Entry entry = instance->ReadEntry(element);
                // The sign is forced for the value only and switched off again, so 2.5 prints as
                // +2.5 while the indices and later numbers stay plain.
                text << "  [" << element << "]  " << entry.row << ", " << entry.column << ", "
                     << std::showpos << entry.value << std::noshowpos << '\n';
                entries.push_back({entry.row, entry.column, entry.value});
            }
            sequence.push_back({{"call", "call kind 2"}, {"entries", entries}});

            // One slot per node and extra variable: 2 nodes and 1 extra variable give a dimension
            // of 3 and the solution 2.5, 12.5, 22.5.
            std::vector<double> solution(declared->dimension());
            for (std::size_t slot = 0; slot < solution.size(); ++slot) {
                solution[slot] = SolutionSlot(slot);
            }
            // Evaluate receives this as a span and cannot grow it, so it needs its full size
            // beforehand. The values are printed whether or not the call passed.
            std::vector<double> rhs(declared->dimension());
            checker.Evaluate(*instance, *declared, solution, rhs);
            text << "\nevaluation on the solution (slot k = 10 k + 2.5): right-hand side";
            for (const double value : rhs) {
                text << ' ' << value;
            }
            text << '\n';
            sequence.push_back({{"call", "call kind 3"}, {"solution", solution}, {"rhs", rhs}});

            checker.CheckBlocks(*instance);
            sequence.push_back({{"call", "call kind 4"}});

            text << "\noutputs:\n";
            Json outputs = Json::array();
            const std::vector<std::string>& names = checker.description().outputs;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const bool found = checker.HasOutput(*instance, names[i]);
                // Outputs are numbered from 1, so the name at index 0 is asked for as number 1.
                // The value is requested even when the name was not found, so that the two answers
                // are reported independently.
                const std::optional<double> value = checker.GetOutput(*instance, i + 1);
                text << "  " << Printable(names[i]) << " (number " << i + 1
                     << "): " << (found ? "found" : "NOT FOUND") << ", value ";
                if (value) {
                    text << *value << '\n';
                } else {
                    text << "-\n";
                }
                // A missing value becomes JSON null, where the text report prints a dash.
                outputs.push_back({{"name", names[i]},
                                   {"number", i + 1},
                                   {"found", found},
                                   {"value", value ? Json(*value) : Json()}});
            }
            sequence.push_back({{"call", "call kinds 5 and 6"}, {"outputs", outputs}});
        }
    }

    // Taken after the last call, so that it covers the whole sequence. Looking at the kept
    // findings is enough, because findings are dropped only once the kept list is full.
    const bool ok = checker.clean();
    if (json) {
        document["sequence"] = sequence;
        document["messages"] = ToJson(session.host().messages);
        document["findings"] = Json(checker.findings());
        // The total includes findings that were counted but not kept: 200 kept and 5 dropped give
        // 205. The text result below adds them up the same way.
        document["summary"] = {{"findings", checker.findings().size() + checker.dropped()},
                               {"result", ok ? "ok" : "refused"}};
        WriteDocument(std::move(document), out);
    } else {
        PrintDescription(session, checker.description(), out);
        out << '\n' << text.str() << '\n';
        PrintMessages(session.host().messages, out);
        // The lock line is derived from the kept findings by the rule name "locks"; if the
        // checker's name for that rule changes, this comparison must follow.
        const bool balanced =
            std::none_of(checker.findings().begin(), checker.findings().end(),
                         [](const contract::Finding& finding) { return finding.rule == "locks"; });
        out << "locks              "
            << (balanced ? "balanced after every call" : "unbalanced: see the findings") << '\n';
        PrintFindings(checker.findings(), checker.dropped(), out);
        out << "result             "
            << (ok ? "ok" : Refusal(checker.findings().size() + checker.dropped())) << '\n';
    }
    return ok ? kExitOk : kExitFailure;
}

}  // namespace rovesk::host
