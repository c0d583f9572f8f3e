// udm-host describe and udm-host check.
#include <cmath>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/reference_host.h"

namespace rovesk::host {
namespace {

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

bool TakeLibrary(Arguments arguments, std::string_view command, std::ostream& err) {
    if (arguments.size() == 1 && !arguments[0].starts_with("-")) {
        return true;
    }
    err << "usage: udm-host " << command << " LIBRARY\n";
    return false;
}

void PrintMessages(const Host& host, std::ostream& out) {
    if (host.messages.empty()) {
        out << "messages: none\n";
        return;
    }
    out << "messages:\n";
    for (const Message& message : host.messages) {
        out << "  severity " << message.severity << ": " << message.text << '\n';
    }
}

}  // namespace

int DescribeCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    if (!TakeLibrary(arguments, "describe", err)) {
        return kExitUsage;
    }
    Session session{std::string(arguments[0])};
    ComponentLibrary& library = session.library();
    const ModelInitInfo& init = session.initInfo();
    out << "library            " << library.path() << '\n'
        << "interface version  " << library.getVersionNumber() << '\n'
        << "option word        " << library.udcModelOpt() << '\n'
        << "ModelInitInfo      nodeCount " << init.nodeCount << ", instanceDataSize "
        << init.instanceDataSize << ", thirdWord " << init.thirdWord << "\n\n";
    out << std::left << std::setw(7) << "index" << std::setw(8) << "name" << std::setw(8) << "kind"
        << std::setw(17) << "nature"
        << "description\n";
    const auto entries = ReadDescription(library);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const VariableDescription& entry = entries[index];
        out << std::setw(7) << index << std::setw(8) << entry.name << std::setw(8)
            << KindName(entry.kind) << std::setw(17) << (entry.nature.empty() ? "-" : entry.nature)
            << entry.description << '\n';
    }
    return kExitOk;
}

int CheckCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    if (!TakeLibrary(arguments, "check", err)) {
        return kExitUsage;
    }
    Session session{std::string(arguments[0])};
    const auto entries = ReadDescription(session.library());
    const std::size_t nodeCount = session.initInfo().nodeCount;

    BlockLayout layout;
    layout.slotsPerVector = entries.size() + 8;
    layout.entryCapacity = 64;
    for (std::size_t i = 0; i < layout.vectorOffsets.size(); ++i) {
        layout.vectorOffsets[i] =
            static_cast<std::uint16_t>(8 + i * (layout.slotsPerVector * 8 + 8));
    }
    layout.columnIndexOffset = 8;
    layout.rowIndexOffset = static_cast<std::uint16_t>(16 + layout.entryCapacity * 4);
    layout.valueOffset = static_cast<std::uint16_t>(24 + layout.entryCapacity * 8);
    auto instance = session.NewInstance("check1", layout);

    std::vector<std::string> problems;
    auto call = [&](const char* what, int kind, const char* name = nullptr,
                    const double* index = nullptr, double* result = nullptr) {
        const CallOutcome outcome = session.Call(*instance, kind, name, index, result);
        if (!outcome.locksBalanced) {
            problems.push_back(std::string(what) + " left a handle locked or over-unlocked");
        }
        if (outcome.code != UDM_OK) {
            problems.push_back(std::string(what) + " returned " + std::to_string(outcome.code));
        }
        return outcome.code;
    };

    // Unwritten elements keep a mark, so the host can count what was written.
    constexpr Entry kUnwritten{-1, -1, 0.0};
    for (std::size_t element = 0; element < layout.entryCapacity; ++element) {
        instance->WriteEntry(element, kUnwritten);
    }

    call("declare (kind 1)", UDM_CALL_DECLARE);
    const SolverData declared = instance->ReadSolver();
    const std::size_t dimension = nodeCount + declared.extraVariableCount;
    out << "declared           " << declared.extraVariableCount << " extra variable(s), "
        << declared.jacobianEntryCount << " Jacobian entries; dimension " << dimension << '\n';

    call("stamp (kind 2)", UDM_CALL_STAMP);
    out << "\nJacobian entries (row, column, value):\n";
    std::size_t written = 0;
    for (std::size_t element = 0; element < layout.entryCapacity; ++element) {
        const Entry entry = instance->ReadEntry(element);
        if (entry.row == kUnwritten.row && entry.column == kUnwritten.column) {
            continue;
        }
        ++written;
        out << "  [" << element << "]  " << entry.row << ", " << entry.column << ", "
            << std::showpos << entry.value << std::noshowpos << '\n';
        if (entry.row < 0 || entry.column < 0 || static_cast<std::size_t>(entry.row) >= dimension ||
            static_cast<std::size_t>(entry.column) >= dimension) {
            problems.push_back("entry " + std::to_string(element) + " lies outside the dimension " +
                               std::to_string(dimension));
        }
    }
    if (written != declared.jacobianEntryCount) {
        problems.push_back(std::to_string(written) + " entries written, " +
                           std::to_string(declared.jacobianEntryCount) + " declared");
    }

    // An evaluation on a solution whose slot k holds 10 k + 2.5.
    for (std::size_t slot = 0; slot < dimension; ++slot) {
        instance->SetVectorSlot(1, slot, 10.0 * static_cast<double>(slot) + 2.5);
        instance->SetVectorSlot(7, slot, std::nan(""));
    }
    call("evaluate (kind 3)", UDM_CALL_EVALUATE);
    out << "\nevaluation on the solution (slot k = 10 k + 2.5): right-hand side";
    for (std::size_t slot = 0; slot < dimension; ++slot) {
        out << ' ' << instance->VectorSlot(7, slot);
    }
    out << '\n';
    call("check blocks (kind 4)", UDM_CALL_CHECK_BLOCKS);

    out << "\noutputs:\n";
    double number = 0.0;
    for (const VariableDescription& entry : entries) {
        if (entry.kind != UDM_KIND_OUTPUT) {
            continue;
        }
        number += 1.0;
        double exists = 0.0;
        double value = 0.0;
        call("has output (kind 5)", UDM_CALL_HAS_OUTPUT, entry.name.c_str(), nullptr, &exists);
        call("get output (kind 6)", UDM_CALL_GET_OUTPUT, nullptr, &number, &value);
        out << "  " << entry.name << " (number " << number
            << "): " << (exists == 1.0 ? "found" : "NOT FOUND") << ", value " << value << '\n';
        if (exists != 1.0) {
            problems.push_back("output '" + entry.name + "' is not found by its name");
        }
    }

    out << '\n';
    PrintMessages(session.host(), out);
    out << "locks              " << (problems.empty() ? "balanced after every call" : "see below")
        << '\n';
    if (!problems.empty()) {
        err << "udm-host check: " << session.library().path() << " misbehaves:\n";
        for (const std::string& problem : problems) {
            err << "  " << problem << '\n';
        }
        return kExitFailure;
    }
    out << "result             ok\n";
    return kExitOk;
}

}  // namespace rovesk::host
