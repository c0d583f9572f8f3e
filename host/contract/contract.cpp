#include "host/contract/contract.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

namespace rovesk::host::contract {
namespace {

// What the host leaves in an entry element or right-hand-side slot before a
// call that must write it: indices no component has, and NaNs with a payload
// of the host's own, so that a slot left alone is told from one set to NaN.
constexpr std::int32_t kUnwrittenIndex = std::numeric_limits<std::int32_t>::min() + 0x5EED;
constexpr std::uint64_t kUnwrittenBits = 0x7FF80000'5EED0001;

double Unwritten() {
    double value;
    std::memcpy(&value, &kUnwrittenBits, sizeof value);
    return value;
}

bool IsUnwritten(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == kUnwrittenBits;
}

bool IsUnwritten(const Entry& entry) {
    return entry.row == kUnwrittenIndex && entry.column == kUnwrittenIndex &&
           IsUnwritten(entry.value);
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Hex(std::size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", value);
    return text;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

std::string Text(const Finding& finding) {
    std::string text = finding.call;
    if (!finding.instance.empty()) {
        text += " on " + Quoted(finding.instance);
    }
    text += ": " + finding.what;
    if (!finding.expected.empty() || !finding.seen.empty()) {
        text += " (expected " + finding.expected + "; seen " + finding.seen + ")";
    }
    return text;
}

bool IsDocumentedCode(int code) {
    return code == UDM_OK || code == UDM_ERR_LOCK || code == UDM_ERR_OUTPUT_INDEX ||
           code == UDM_ERR_NO_HANDLE;
}

std::string CodeName(int code) {
    switch (code) {
        case UDM_OK:
            return "0 (UDM_OK)";
        case UDM_ERR_LOCK:
            return "28003 (UDM_ERR_LOCK)";
        case UDM_ERR_OUTPUT_INDEX:
            return "28194 (UDM_ERR_OUTPUT_INDEX)";
        case UDM_ERR_NO_HANDLE:
            return "28195 (UDM_ERR_NO_HANDLE)";
        default:
            return std::to_string(code);
    }
}

std::string CallName(int callKind) {
    return "call kind " + std::to_string(callKind);
}

ContractChecker::ContractChecker(Session& session) : session_(session) {}

Finding ContractChecker::Make(std::string rule, std::string call, const Instance* instance,
                              std::string subject, std::string what, std::string expected,
                              std::string seen) const {
    return {std::move(rule),    std::move(call), instance ? instance->name() : std::string(),
            std::move(subject), std::move(what), std::move(expected),
            std::move(seen),    caseName};
}

void ContractChecker::Add(Finding finding) {
    if (findings_.size() == kMaxFindings) {
        ++dropped_;
        return;
    }
    if (finding.caseName.empty()) {
        finding.caseName = caseName;
    }
    findings_.push_back(std::move(finding));
}

// ---------------------------------------------------------------------------
// Identification, registration and description

bool ContractChecker::CheckLoad() {
    ComponentLibrary& library = session_.library();
    bool usable = true;
    const int version = library.getVersionNumber();
    if (version != UDM_INTERFACE_VERSION) {
        Add(Make("version", "GetVersionNumber", nullptr, "interface version",
                 "reports an interface version the host does not speak",
                 std::to_string(UDM_INTERFACE_VERSION), std::to_string(version)));
        usable = false;
    }
    const bool registered = session_.registration() != Registration::kNone;
    const ModelInitInfo& init = session_.initInfo();
    if (registered) {
        if (session_.initResult() != 0) {
            Add(Make("init-result", "UDMInit", nullptr, "result", "reports a failed registration",
                     "0", std::to_string(session_.initResult())));
            usable = false;
        }
        if (init.nodeCount == 0 || init.nodeCount > kMaxVariables) {
            Add(Make("init-node-count", "UDMInit", nullptr, "nodeCount",
                     "declares a node count the host cannot use in ModelInitInfo",
                     "1 to " + std::to_string(kMaxVariables), std::to_string(init.nodeCount)));
            usable = false;
        }
        if (init.instanceDataSize == 0) {
            Add(Make("init-instance-size", "UDMInit", nullptr, "instanceDataSize",
                     "declares no InstanceData in ModelInitInfo: the host cannot lock a block "
                     "of 0 bytes",
                     "1 to " + std::to_string(kMaxInstanceDataSize), "0"));
            usable = false;
        }
    }

    const DescriptionRead read = ReadDescription(library, kMaxDescriptionEntries);
    if (read.endless) {
        Add(Make("description-endless",
                 "ListNodeInfo2(" + std::to_string(kMaxDescriptionEntries) + ")", nullptr,
                 "index " + std::to_string(kMaxDescriptionEntries),
                 "still returns a record: a description must end with null within " +
                     std::to_string(kMaxDescriptionEntries) + " entries",
                 "null", "a record"));
        usable = false;
    }
    description_ = {read.entries, {}, {}};
    std::map<std::string, std::size_t> firstIndex;
    for (std::size_t i = 0; i < read.entries.size(); ++i) {
        const VariableDescription& entry = read.entries[i];
        const std::string call = "ListNodeInfo2(" + std::to_string(i) + ")";
        const DescriptionRead::Unterminated& cut = read.unterminated[i];
        const struct {
            bool cut;
            const char* field;
            std::size_t size;
        } texts[] = {{cut.name, "name", sizeof(NodeInfo::name)},
                     {cut.description, "description", sizeof(NodeInfo::description)},
                     {cut.nature, "nature", sizeof(NodeInfo::nature)}};
        for (const auto& text : texts) {
            if (text.cut) {
                Add(Make("description-text", call, nullptr, text.field,
                         std::string("the ") + text.field + " has no terminator within its " +
                             std::to_string(text.size) + " bytes",
                         "a zero-terminated text", "no terminator"));
            }
        }
        if (entry.kind != UDM_KIND_NODE && entry.kind != UDM_KIND_OUTPUT) {
            Add(Make("description-kind", call, nullptr, "kind",
                     "describes an entry of a kind the host does not know",
                     "1 (node) or 3 (output)", std::to_string(entry.kind)));
        }
        if (entry.name.empty()) {
            Add(Make("description-name", call, nullptr, "name", "describes an entry without a name",
                     "a name", "an empty text"));
        } else if (const auto [known, fresh] = firstIndex.emplace(entry.name, i); !fresh) {
            Add(Make("description-duplicate", call, nullptr, "name",
                     "names entry " + std::to_string(i) + " " + Quoted(entry.name) + " as entry " +
                         std::to_string(known->second) + " is named",
                     "names that differ", Quoted(entry.name) + " twice"));
        }
        if (entry.kind == UDM_KIND_NODE) {
            if (entry.nature.empty()) {
                Add(Make("description-nature", call, nullptr, "nature",
                         "describes node " + Quoted(entry.name) + " without a nature",
                         "a nature such as TRANSLATIONAL_V", "an empty text"));
            }
            if (description_.nodes.size() != i) {
                Add(Make("description-order", call, nullptr, "index",
                         "describes node " + Quoted(entry.name) +
                             " after an output: the nodes come first, their indices being "
                             "their local variable numbers",
                         "index " + std::to_string(description_.nodes.size()),
                         "index " + std::to_string(i)));
            }
            description_.nodes.push_back(entry.name);
        } else if (entry.kind == UDM_KIND_OUTPUT) {
            description_.outputs.push_back(entry.name);
        }
    }
    if (registered && init.nodeCount != 0 && description_.nodes.size() != init.nodeCount) {
        Add(Make("description-nodes", "ListNodeInfo2", nullptr, "nodes",
                 "describes a number of nodes other than the nodeCount of ModelInitInfo",
                 std::to_string(init.nodeCount), std::to_string(description_.nodes.size())));
        usable = false;
    } else if (description_.nodes.empty()) {
        Add(Make("description-nodes", "ListNodeInfo2", nullptr, "nodes", "describes no node",
                 "at least 1", "0"));
        usable = false;
    }
    return usable;
}

// ---------------------------------------------------------------------------
// Calls

Checked ContractChecker::Call(Instance& instance, int callKind, std::initializer_list<int> accepted,
                              const char* outputName, const double* outputIndex, double* result) {
    const Host& host = session_.host();
    const std::size_t nullTexts = host.nullTexts;
    const std::size_t overlongTexts = host.overlongTexts;
    if (beforeCall) {
        beforeCall(CallName(callKind));
    }
    Checked checked{session_.Call(instance, callKind, outputName, outputIndex, result), true};
    const CallOutcome& outcome = checked.outcome;
    const std::size_t before = findings_.size() + dropped_;
    // Texts are made only for a finding: this is the simulator's hot path.
    const auto call = [callKind] { return CallName(callKind); };
    const auto acceptedCodes = [accepted] {
        std::string codes;
        for (const int code : accepted) {
            codes += (codes.empty() ? "" : " or ") + CodeName(code);
        }
        return codes;
    };
    if (!IsDocumentedCode(outcome.code)) {
        Add(Make("result-code", call(), &instance, "result code",
                 "returns a code that is none of the documented result codes", acceptedCodes(),
                 CodeName(outcome.code)));
    } else if (std::find(accepted.begin(), accepted.end(), outcome.code) == accepted.end()) {
        Add(Make("result-code", call(), &instance, "result code", "returns the wrong result code",
                 acceptedCodes(), CodeName(outcome.code)));
    }
    if (!outcome.locksBalanced) {
        if (outcome.locksBefore == outcome.locksAfter) {
            // Seen in the balance of lock calls only: on a fixed block, which
            // keeps no count, or on blocks that are not the instance's.
            const long long n = outcome.lockBalance;
            Add(Make("locks", call(), &instance, "lock calls",
                     n > 0 ? "returns with " + std::to_string(n) + " lock(s) still taken"
                           : "unlocks " + std::to_string(-n) + " time(s) more often than it locks",
                     "as many unlocks as locks", "a balance of " + std::to_string(n)));
        }
        for (std::size_t i = 0; i < outcome.locksBefore.size(); ++i) {
            const unsigned was = outcome.locksBefore[i];
            const unsigned is = outcome.locksAfter[i];
            if (was == is) {
                continue;
            }
            const std::string block = BlockName(static_cast<Block>(i));
            // The counts include the host's own lock, held through the call.
            Add(Make("locks", call(), &instance, block + " handle",
                     is > was ? "returns with the " + block + " handle still locked"
                              : "unlocks the " + block + " handle more often than it locks it",
                     "every lock it takes undone",
                     is > was ? std::to_string(is - was) + " lock(s) left"
                              : std::to_string(was - is) + " unlock(s) too many"));
        }
    }
    for (const GuardBreach& breach : outcome.breaches) {
        const std::string block = BlockName(breach.block);
        Add(Make("guard", call(), &instance, block + " byte " + Hex(breach.offset),
                 "writes into " + block + " at byte " + Hex(breach.offset) + ", " + breach.zone +
                     ", outside what it declared",
                 "the host's bytes unchanged",
                 std::to_string(breach.bytes) + " byte(s) changed from " + Hex(breach.offset)));
    }
    if (host.nullTexts != nullTexts) {
        Add(Make("message-null", call(), &instance, "message text",
                 "sends a message whose text is null", "a zero-terminated text", "null"));
    }
    if (host.overlongTexts != overlongTexts) {
        Add(Make("message-long", call(), &instance, "message text",
                 "sends a message longer than 255 characters (shown cut to 255)",
                 "at most 255 characters and a terminator", "no terminator within 256 bytes"));
    }
    checked.ok = findings_.size() + dropped_ == before;
    return checked;
}

std::optional<Declared> ContractChecker::Declare(Instance& instance, std::size_t skew) {
    const Checked checked = Call(instance, UDM_CALL_DECLARE, {UDM_OK});
    const SolverData solver = instance.ReadSolver();
    const Declared declared{description_.nodes.size(), solver.extraVariableCount,
                            solver.jacobianEntryCount};
    bool ok = checked.ok;
    const std::string call = CallName(UDM_CALL_DECLARE);
    if (declared.dimension() > kMaxVariables) {
        Add(Make("declare-counts", call, &instance, "extraVariableCount",
                 "declares more variables (nodes plus extra variables) than the host holds",
                 "at most " + std::to_string(kMaxVariables),
                 std::to_string(declared.nodes) + " + " + std::to_string(declared.extras)));
        ok = false;
    }
    if (declared.entries > kMaxJacobianEntries) {
        Add(Make("declare-counts", call, &instance, "jacobianEntryCount",
                 "declares more Jacobian entries than the host holds",
                 "at most " + std::to_string(kMaxJacobianEntries),
                 std::to_string(declared.entries)));
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    const std::optional<BlockLayout> layout =
        GuardedLayout(declared.dimension(), declared.entries, skew, instance.layout().movable);
    if (!layout) {
        throw std::logic_error("the host's bounds do not fit its 16-bit offsets");
    }
    instance.ReplaceBlocks(*layout);
    return declared;
}

std::optional<std::vector<Entry>> ContractChecker::Stamp(Instance& instance,
                                                         const Declared& declared) {
    const std::size_t capacity = instance.layout().entryCapacity;
    for (std::size_t element = 0; element < capacity; ++element) {
        instance.WriteEntry(element, {kUnwrittenIndex, kUnwrittenIndex, Unwritten()});
    }
    const Checked checked = Call(instance, UDM_CALL_STAMP, {UDM_OK});
    const std::size_t before = findings_.size() + dropped_;
    const std::string call = CallName(UDM_CALL_STAMP);

    const std::size_t count = declared.entries;
    if (count > capacity) {
        throw std::logic_error("entry arrays smaller than the declared entries");
    }
    const auto dimension = static_cast<std::int64_t>(declared.dimension());
    std::vector<Entry> entries;
    for (std::size_t element = 0; element < capacity; ++element) {
        const Entry entry = instance.ReadEntry(element);
        const bool unwritten = IsUnwritten(entry);
        const std::string seen = "row " + std::to_string(entry.row) + ", column " +
                                 std::to_string(entry.column) + ", value " + Number(entry.value);
        if (element >= count) {
            if (!unwritten) {
                Add(Make(
                    "stamp-extra-entry", call, &instance, "element " + std::to_string(element),
                    "writes element " + std::to_string(element) +
                        " of the entry arrays, outside its declared entries",
                    "elements 0 to " + std::to_string(static_cast<long long>(count) - 1) + " only",
                    seen));
            }
            continue;
        }
        const std::string k = std::to_string(element);
        if (unwritten) {
            Add(Make("stamp-entry-unwritten", call, &instance, "entry " + k,
                     "leaves declared entry " + k + " unwritten",
                     std::to_string(count) + " entries written",
                     "entry " + k + " as the host left it"));
            continue;
        }
        if (entry.row < 0 || entry.row >= dimension || entry.column < 0 ||
            entry.column >= dimension) {
            Add(Make("stamp-entry-outside", call, &instance, "entry " + k,
                     "puts entry " + k + " outside the component's " + std::to_string(dimension) +
                         " variables",
                     "row and column in 0 to " + std::to_string(dimension - 1), seen));
        }
        if (!std::isfinite(entry.value)) {
            Add(Make("stamp-entry-value", call, &instance, "entry " + k,
                     "gives entry " + k + " a value that is not finite", "a finite value",
                     Number(entry.value)));
        }
        entries.push_back(entry);
    }
    if (!checked.ok || findings_.size() + dropped_ != before) {
        return std::nullopt;
    }
    return entries;
}

bool ContractChecker::Evaluate(Instance& instance, const Declared& declared,
                               std::span<const double> solution, std::span<double> rhs) {
    const std::size_t dimension = declared.dimension();
    if (solution.size() != dimension || rhs.size() != dimension) {
        throw std::logic_error("a solution and right-hand side of the component's dimension");
    }
    instance.WriteVector(1, solution);
    std::fill(rhs.begin(), rhs.end(), Unwritten());
    instance.WriteVector(7, rhs);
    const Checked checked = Call(instance, UDM_CALL_EVALUATE, {UDM_OK});
    instance.ReadVector(7, rhs);
    bool ok = checked.ok;
    for (std::size_t slot = 0; slot < dimension; ++slot) {
        if (std::isfinite(rhs[slot])) {
            continue;
        }
        const std::string call = CallName(UDM_CALL_EVALUATE);
        const std::string s = std::to_string(slot);
        if (IsUnwritten(rhs[slot])) {
            Add(Make("evaluate-slot-unwritten", call, &instance, "slot " + s,
                     "leaves slot " + s + " of the right-hand side unwritten",
                     "a value in each of its " + std::to_string(dimension) + " slots",
                     "slot " + s + " as the host left it"));
            ok = false;
        } else {
            Add(Make("evaluate-slot-value", call, &instance, "slot " + s,
                     "writes a value that is not finite into slot " + s + " of the right-hand side",
                     "a finite value", Number(rhs[slot])));
            ok = false;
        }
    }
    return ok;
}

bool ContractChecker::CheckBlocks(Instance& instance) {
    return Call(instance, UDM_CALL_CHECK_BLOCKS, {UDM_OK}).ok;
}

bool ContractChecker::HasOutput(Instance& instance, const std::string& name) {
    double result = Unwritten();
    bool ok = Call(instance, UDM_CALL_HAS_OUTPUT, {UDM_OK}, name.c_str(), nullptr, &result).ok;
    if (result != 1.0) {
        Add(Make("output-not-found", CallName(UDM_CALL_HAS_OUTPUT), &instance,
                 "output " + Quoted(name),
                 "does not find the described output " + Quoted(name) + " by its name", "1",
                 IsUnwritten(result) ? "result not written" : Number(result)));
        ok = false;
    }
    return ok;
}

std::optional<double> ContractChecker::GetOutput(Instance& instance, std::size_t number) {
    const double index = static_cast<double>(number);
    double result = Unwritten();
    bool ok = Call(instance, UDM_CALL_GET_OUTPUT, {UDM_OK}, nullptr, &index, &result).ok;
    const auto subject = [number] { return "output " + std::to_string(number); };
    if (IsUnwritten(result)) {
        Add(Make("output-value", CallName(UDM_CALL_GET_OUTPUT), &instance, subject(),
                 "does not write the value of output " + std::to_string(number), "a finite value",
                 "result not written"));
        ok = false;
    } else if (!std::isfinite(result)) {
        Add(Make("output-value", CallName(UDM_CALL_GET_OUTPUT), &instance, subject(),
                 "gives output " + std::to_string(number) + " a value that is not finite",
                 "a finite value", Number(result)));
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    return result;
}

bool ContractChecker::ExpectUnchanged(const Instance& instance, const BlockContents& before,
                                      const BlockContents& after, int callKind) {
    bool ok = true;
    const std::vector<std::byte>* blocks[][2] = {{&before.instance, &after.instance},
                                                 {&before.solver, &after.solver},
                                                 {&before.vector, &after.vector},
                                                 {&before.matrix, &after.matrix}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::vector<std::byte>& was = *blocks[i][0];
        const std::vector<std::byte>& is = *blocks[i][1];
        const std::size_t size = std::min(was.size(), is.size());
        std::size_t first = size;
        std::size_t changed = 0;
        for (std::size_t offset = 0; offset < size; ++offset) {
            if (was[offset] != is[offset]) {
                first = std::min(first, offset);
                ++changed;
            }
        }
        if (changed == 0) {
            continue;
        }
        const std::string block = BlockName(static_cast<Block>(i));
        Add(Make("failure-path-write", CallName(callKind), &instance, block + " byte " + Hex(first),
                 "writes into " + block + " on a call that must change nothing", "nothing written",
                 std::to_string(changed) + " byte(s) changed from " + Hex(first)));
        ok = false;
    }
    return ok;
}

}  // namespace rovesk::host::contract
