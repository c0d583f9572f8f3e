/*
 * Runs a component library through a Session and records departures from the call contract as
 * findings, going on after a fault where it can. CheckLoad comes first, because it fills
 * description_, whose node count Declare needs. Declare then sizes the instance's blocks from the
 * counts the component declared, and Stamp and Evaluate work on those blocks. The model calls
 * share one path, Call, which checks result code, locks, guard bytes and messages; the callers add
 * checks of what was written. Output slots are filled with a marker before a call, so a slot left
 * alone can be recognised afterwards.
 */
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

// Copies the bit pattern as it stands, since the payload is what tells this NaN from others.
double Unwritten() {
    double value;
    std::memcpy(&value, &kUnwrittenBits, sizeof value);
    return value;
}

// Compares bits, because a NaN is unequal even to itself and == could not find the marker.
bool IsUnwritten(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == kUnwrittenBits;
}

// All three fields must still hold the marker. An entry of which only the value was set counts as
// written, and its index, being negative, is then reported as outside the component.
bool IsUnwritten(const Entry& entry) {
    return entry.row == kUnwrittenIndex && entry.column == kUnwrittenIndex &&
           IsUnwritten(entry.value);
}

// 17 significant digits are enough to tell any two doubles apart, and the longest such text, about
// 24 characters, fits the buffer.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A 64-bit size needs at most 2 + 16 characters and a terminator. 26 gives 0x1A.
std::string Hex(std::size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", value);
    return text;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

// The bracketed part appears when either expected or seen is set. A failed registration with
// result 5 reads "UDMInit: reports a failed registration (expected 0; seen 5)", with no instance
// named because that field is empty.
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

// Leaves expected and seen empty, so Text ends the line after the reason.
Finding LoadFailure(std::string_view reason) {
    return {.rule = "load",
            .call = "loading the library",
            .subject = "library",
            .what = std::string(reason)};
}

// Call uses this to word its finding. The set has to match the cases of CodeName, which shows
// other codes by number alone.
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

// Keeps at most kMaxFindings and only counts those beyond. Either way findings_.size() + dropped_
// grows by exactly one, which Call and Stamp rely on to notice new findings. A finding that names
// no case gets the checker's current caseName.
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
    // Turns false only for faults that rule out further use: the version, the registration, an
    // endless description or an unfit node count. Faults in single entries, such as a missing
    // nature or a duplicate name, are recorded but leave the library usable.
    bool usable = true;
    const int version = library.getVersionNumber();
    if (version != UDM_INTERFACE_VERSION) {
        Add({.rule = "version",
             .call = "GetVersionNumber",
             .subject = "interface version",
             .what = "reports an interface version the host does not speak",
             .expected = std::to_string(UDM_INTERFACE_VERSION),
             .seen = std::to_string(version)});
        usable = false;
    }
    // Without a registration the ModelInitInfo is not judged, and the node count rests on the
    // description alone.
    const bool registered = session_.registration() != Registration::kNone;
    const ModelInitInfo& init = session_.initInfo();
    if (registered) {
        if (session_.initResult() != 0) {
            Add({.rule = "init-result",
                 .call = "UDMInit",
                 .subject = "result",
                 .what = "reports a failed registration",
                 .expected = "0",
                 .seen = std::to_string(session_.initResult())});
            usable = false;
        }
        if (init.nodeCount == 0 || init.nodeCount > kMaxVariables) {
            Add({.rule = "init-node-count",
                 .call = "UDMInit",
                 .subject = "nodeCount",
                 .what = "declares a node count the host cannot use in ModelInitInfo",
                 .expected = "1 to " + std::to_string(kMaxVariables),
                 .seen = std::to_string(init.nodeCount)});
            usable = false;
        }
        if (init.instanceDataSize == 0) {
            Add({.rule = "init-instance-size",
                 .call = "UDMInit",
                 .subject = "instanceDataSize",
                 .what = "declares no InstanceData in ModelInitInfo: the host cannot lock a block "
                         "of 0 bytes",
                 .expected = "1 to " + std::to_string(kMaxInstanceDataSize),
                 .seen = "0"});
            usable = false;
        }
    }

    // The limit makes the read end even when the library never returns null. The entries read up
    // to there are still checked below.
    const DescriptionRead read = ReadDescription(library, kMaxDescriptionEntries);
    if (read.endless) {
        Add({.rule = "description-endless",
             .call = "ListNodeInfo2(" + std::to_string(kMaxDescriptionEntries) + ")",
             .subject = "index " + std::to_string(kMaxDescriptionEntries),
             .what = "still returns a record: a description must end with null within " +
                     std::to_string(kMaxDescriptionEntries) + " entries",
             .expected = "null",
             .seen = "a record"});
        usable = false;
    }
    // Starts again with empty node and output lists, so a second CheckLoad does not append to the
    // first one's names.
    description_ = {read.entries, {}, {}};
    std::map<std::string, std::size_t> firstIndex;
    for (std::size_t i = 0; i < read.entries.size(); ++i) {
        const VariableDescription& entry = read.entries[i];
        const std::string call = "ListNodeInfo2(" + std::to_string(i) + ")";
        const DescriptionRead::Unterminated& cut = read.unterminated[i];
        // Pairs each cut flag with the field's name and its size in NodeInfo, so the loop below
        // can report all three alike. The flags are found by the entry's index, read.unterminated
        // running parallel to read.entries.
        const struct {
            bool cut;
            const char* field;
            std::size_t size;
        } texts[] = {{cut.name, "name", sizeof(NodeInfo::name)},
                     {cut.description, "description", sizeof(NodeInfo::description)},
                     {cut.nature, "nature", sizeof(NodeInfo::nature)}};
        for (const auto& text : texts) {
            if (text.cut) {
                Add({.rule = "description-text",
                     .call = call,
                     .subject = text.field,
                     .what = std::string("the ") + text.field + " has no terminator within its " +
                             std::to_string(text.size) + " bytes",
                     .expected = "a zero-terminated text",
                     .seen = "no terminator"});
            }
        }
        if (entry.kind != UDM_KIND_NODE && entry.kind != UDM_KIND_OUTPUT) {
            Add({.rule = "description-kind",
                 .call = call,
                 .subject = "kind",
                 .what = "describes an entry of a kind the host does not know",
                 .expected = "1 (node) or 3 (output)",
                 .seen = std::to_string(entry.kind)});
        }
        // Nameless entries stay out of firstIndex, so two of them are not reported as duplicates
        // as well. emplace keeps the first index of a name: if entries 0, 2 and 5 share one, both
        // 2 and 5 are reported against entry 0.
        if (entry.name.empty()) {
            Add({.rule = "description-name",
                 .call = call,
                 .subject = "name",
                 .what = "describes an entry without a name",
                 .expected = "a name",
                 .seen = "an empty text"});
        } else if (const auto [known, fresh] = firstIndex.emplace(entry.name, i); !fresh) {
            Add({.rule = "description-duplicate",
                 .call = call,
                 .subject = "name",
                 .what = "names entry " + std::to_string(i) + " " + Quoted(entry.name) +
                         " as entry " + std::to_string(known->second) + " is named",
                 .expected = "names that differ",
                 .seen = Quoted(entry.name) + " twice"});
        }
        if (entry.kind == UDM_KIND_NODE) {
            if (entry.nature.empty()) {
                Add({.rule = "description-nature",
                     .call = call,
                     .subject = "nature",
                     .what = "describes node " + Quoted(entry.name) + " without a nature",
                     .expected = "a nature such as TRANSLATIONAL_V",
                     .seen = "an empty text"});
            }
            // The number of nodes so far equals i only while every earlier entry was a node. For
            // node, output, node the third entry has i = 2 but only 1 node before it, so index 1
            // is expected and 2 seen.
            if (description_.nodes.size() != i) {
                Add({.rule = "description-order",
                     .call = call,
                     .subject = "index",
                     .what = "describes node " + Quoted(entry.name) +
                             " after an output: the nodes come first, their indices being "
                             "their local variable numbers",
                     .expected = "index " + std::to_string(description_.nodes.size()),
                     .seen = "index " + std::to_string(i)});
            }
            // A misplaced node is still added, so that the count compared after the loop covers
            // all described nodes.
            description_.nodes.push_back(entry.name);
        } else if (entry.kind == UDM_KIND_OUTPUT) {
            description_.outputs.push_back(entry.name);
        }
    }
    // A nodeCount of 0 already has its own finding, so it is not compared here; the other branch
    // then reports only a description without nodes.
    if (registered && init.nodeCount != 0 && description_.nodes.size() != init.nodeCount) {
        Add({.rule = "description-nodes",
             .call = "ListNodeInfo2",
             .subject = "nodes",
             .what = "describes a number of nodes other than the nodeCount of ModelInitInfo",
             .expected = std::to_string(init.nodeCount),
             .seen = std::to_string(description_.nodes.size())});
        usable = false;
    } else if (description_.nodes.empty()) {
        Add({.rule = "description-nodes",
             .call = "ListNodeInfo2",
             .subject = "nodes",
             .what = "describes no node",
             .expected = "at least 1",
             .seen = "0"});
        usable = false;
    }
    return usable;
}

// ---------------------------------------------------------------------------
// Calls

Checked ContractChecker::Call(Instance& instance, int callKind, std::initializer_list<int> accepted,
                              const char* outputName, const double* outputIndex, double* result) {
    const Host& host = session_.host();
    // The host's counters are running totals. Copies taken before the call let the comparisons
    // below charge this call only with the messages it sent itself.
    const std::size_t nullTexts = host.nullTexts;
    const std::size_t overlongTexts = host.overlongTexts;
    // Runs before control passes to the component, so the listener knows which call is under way
    // even if that call does not return.
    if (beforeCall) {
        beforeCall(CallName(callKind));
    }
    Checked checked{session_.Call(instance, callKind, outputName, outputIndex, result), true};
    const CallOutcome& outcome = checked.outcome;
    // Dropped findings are counted too: once the list is full its size stands still, and a faulty
    // call would otherwise pass as ok.
    const std::size_t before = findings_.size() + dropped_;
    // Texts are made only for a finding: this is the simulator's hot path.
    const auto call = [callKind] { return CallName(callKind); };
    // Joins several accepted codes with "or", for example "0 (UDM_OK) or 28195
    // (UDM_ERR_NO_HANDLE)".
    const auto acceptedCodes = [accepted] {
        std::string codes;
        for (const int code : accepted) {
            codes += (codes.empty() ? "" : " or ") + CodeName(code);
        }
        return codes;
    };
    const bool documented = IsDocumentedCode(outcome.code);
    // Two faults share this rule and differ in wording. Where only UDM_OK is accepted, 28003 is a
    // documented code but the wrong one, while 7 is no documented code at all.
    if (!documented ||
        std::find(accepted.begin(), accepted.end(), outcome.code) == accepted.end()) {
        Add({.rule = "result-code",
             .call = call(),
             .instance = instance.name(),
             .subject = "result code",
             .what = documented ? "returns the wrong result code"
                                : "returns a code that is none of the documented result codes",
             .expected = acceptedCodes(),
             .seen = CodeName(outcome.code)});
    }
    if (!outcome.locksBalanced) {
        // When the counts differ, the loop below names the blocks concerned, so the balance is
        // reported only when they agree and the loop finds nothing. A balance of -2 reads as 2
        // unlocks more than locks.
        if (outcome.locksBefore == outcome.locksAfter) {
            // Seen in the balance of lock calls only: on a fixed block, which
            // keeps no count, or on blocks that are not the instance's.
            const long long n = outcome.lockBalance;
            Add({.rule = "locks",
                 .call = call(),
                 .instance = instance.name(),
                 .subject = "lock calls",
                 .what =
                     n > 0 ? "returns with " + std::to_string(n) + " lock(s) still taken"
                           : "unlocks " + std::to_string(-n) + " time(s) more often than it locks",
                 .expected = "as many unlocks as locks",
                 .seen = "a balance of " + std::to_string(n)});
        }
        // i doubles as the Block value, so the lock counts must be stored in the order of that
        // enumeration.
        for (std::size_t i = 0; i < outcome.locksBefore.size(); ++i) {
            // The counts are unsigned, so the finding subtracts the smaller from the larger. From
            // 1 to 3 is 2 locks left; from 1 to 0 is 1 unlock too many.
            const unsigned was = outcome.locksBefore[i];
            const unsigned is = outcome.locksAfter[i];
            if (was == is) {
                continue;
            }
            const std::string block = BlockName(static_cast<Block>(i));
            // The counts include the host's own lock, held through the call.
            Add({.rule = "locks",
                 .call = call(),
                 .instance = instance.name(),
                 .subject = block + " handle",
                 .what = is > was ? "returns with the " + block + " handle still locked"
                                  : "unlocks the " + block + " handle more often than it locks it",
                 .expected = "every lock it takes undone",
                 .seen = is > was ? std::to_string(is - was) + " lock(s) left"
                                  : std::to_string(was - is) + " unlock(s) too many"});
        }
    }
    // Each breach gets a finding of its own, so one call can yield several for the same block. The
    // offset is given in hexadecimal and the number of changed bytes in decimal.
    for (const GuardBreach& breach : outcome.breaches) {
        const std::string block = BlockName(breach.block);
        Add({.rule = "guard",
             .call = call(),
             .instance = instance.name(),
             .subject = block + " byte " + Hex(breach.offset),
             .what = "writes into " + block + " at byte " + Hex(breach.offset) + ", " +
                     breach.zone + ", outside what it declared",
             .expected = "the host's bytes unchanged",
             .seen = std::to_string(breach.bytes) + " byte(s) changed from " + Hex(breach.offset)});
    }
    if (host.nullTexts != nullTexts) {
        Add({.rule = "message-null",
             .call = call(),
             .instance = instance.name(),
             .subject = "message text",
             .what = "sends a message whose text is null",
             .expected = "a zero-terminated text",
             .seen = "null"});
    }
    if (host.overlongTexts != overlongTexts) {
        Add({.rule = "message-long",
             .call = call(),
             .instance = instance.name(),
             .subject = "message text",
             .what = "sends a message longer than 255 characters (shown cut to 255)",
             .expected = "at most 255 characters and a terminator",
             .seen = "no terminator within 256 bytes"});
    }
    // True only if none of the checks above added a finding, whatever the result code was.
    checked.ok = findings_.size() + dropped_ == before;
    return checked;
}

// Makes the declare call, reads the counts the component left in its solver block and rebuilds the
// blocks to fit them. The node count comes from description_, so CheckLoad must have run. Returns
// nothing if the call or a count is at fault; the instance then keeps the blocks it had.
std::optional<Declared> ContractChecker::Declare(Instance& instance, std::size_t skew) {
    const Checked checked = Call(instance, UDM_CALL_DECLARE, {UDM_OK});
    const SolverData solver = instance.ReadSolver();
    const Declared declared{description_.nodes.size(), solver.extraVariableCount,
                            solver.jacobianEntryCount};
    bool ok = checked.ok;
    const std::string call = CallName(UDM_CALL_DECLARE);
    // Both counts are tested before a layout is made from them, and both are reported if both are
    // too large. The finding shows nodes and extras apart, since only the extras were declared by
    // this call.
    if (declared.dimension() > kMaxVariables) {
        Add({.rule = "declare-counts",
             .call = call,
             .instance = instance.name(),
             .subject = "extraVariableCount",
             .what = "declares more variables (nodes plus extra variables) than the host holds",
             .expected = "at most " + std::to_string(kMaxVariables),
             .seen = std::to_string(declared.nodes) + " + " + std::to_string(declared.extras)});
        ok = false;
    }
    if (declared.entries > kMaxJacobianEntries) {
        Add({.rule = "declare-counts",
             .call = call,
             .instance = instance.name(),
             .subject = "jacobianEntryCount",
             .what = "declares more Jacobian entries than the host holds",
             .expected = "at most " + std::to_string(kMaxJacobianEntries),
             .seen = std::to_string(declared.entries)});
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    const std::optional<BlockLayout> layout =
        GuardedLayout(declared.dimension(), declared.entries, skew, instance.layout().movable);
    // The counts are within the host's own limits by now, so a missing layout means that those
    // limits contradict each other. That is an error of the host, hence an exception and not a
    // finding about the component.
    if (!layout) {
        throw std::logic_error("the host's bounds do not fit its 16-bit offsets");
    }
    instance.ReplaceBlocks(*layout);
    return declared;
}

// Marks the entry arrays, makes the stamp call and reads the arrays back. Returns the declared
// entries only if neither the call nor any element gave a finding, so a caller gets indices in
// range and finite values. Needs the blocks that Declare made for the same counts.
std::optional<std::vector<Entry>> ContractChecker::Stamp(Instance& instance,
                                                         const Declared& declared) {
    const std::size_t capacity = instance.layout().entryCapacity;
    // Marks the whole capacity and not just the declared entries, so that writes behind the
    // declared ones show up as well.
    for (std::size_t element = 0; element < capacity; ++element) {
        instance.WriteEntry(element, {kUnwrittenIndex, kUnwrittenIndex, Unwritten()});
    }
    const Checked checked = Call(instance, UDM_CALL_STAMP, {UDM_OK});
    // Counts from after the call. Findings of the call itself are held in checked.ok, and both are
    // tested at the end.
    const std::size_t before = findings_.size() + dropped_;
    const std::string call = CallName(UDM_CALL_STAMP);

    const std::size_t count = declared.entries;
    if (count > capacity) {
        throw std::logic_error("entry arrays smaller than the declared entries");
    }
    // Signed, like the row and column it is compared with, so a negative index is not turned into
    // a large positive one.
    const auto dimension = static_cast<std::int64_t>(declared.dimension());
    std::vector<Entry> entries;
    for (std::size_t element = 0; element < capacity; ++element) {
        const Entry entry = instance.ReadEntry(element);
        const bool unwritten = IsUnwritten(entry);
        const std::string seen = "row " + std::to_string(entry.row) + ", column " +
                                 std::to_string(entry.column) + ", value " + Number(entry.value);
        // With a capacity of 8 and 5 declared entries, elements 5 to 7 must still hold the marker.
        // The cast in the message keeps the range readable when nothing is declared: it says 0 to
        // -1 instead of a wrapped number.
        if (element >= count) {
            if (!unwritten) {
                Add({.rule = "stamp-extra-entry",
                     .call = call,
                     .instance = instance.name(),
                     .subject = "element " + std::to_string(element),
                     .what = "writes element " + std::to_string(element) +
                             " of the entry arrays, outside its declared entries",
                     .expected = "elements 0 to " +
                                 std::to_string(static_cast<long long>(count) - 1) + " only",
                     .seen = seen});
            }
            continue;
        }
        const std::string k = std::to_string(element);
        // Leaves the element here, because the marker's negative indices and NaN would otherwise
        // bring two more findings for the same omission.
        if (unwritten) {
            Add({.rule = "stamp-entry-unwritten",
                 .call = call,
                 .instance = instance.name(),
                 .subject = "entry " + k,
                 .what = "leaves declared entry " + k + " unwritten",
                 .expected = std::to_string(count) + " entries written",
                 .seen = "entry " + k + " as the host left it"});
            continue;
        }
        // Indices are local variable numbers from 0, nodes and extra variables together: with 4
        // variables, 3 is the last valid one. An entry outside can still get the finding on its
        // value below.
        if (entry.row < 0 || entry.row >= dimension || entry.column < 0 ||
            entry.column >= dimension) {
            Add({.rule = "stamp-entry-outside",
                 .call = call,
                 .instance = instance.name(),
                 .subject = "entry " + k,
                 .what = "puts entry " + k + " outside the component's " +
                         std::to_string(dimension) + " variables",
                 .expected = "row and column in 0 to " + std::to_string(dimension - 1),
                 .seen = seen});
        }
        if (!std::isfinite(entry.value)) {
            Add({.rule = "stamp-entry-value",
                 .call = call,
                 .instance = instance.name(),
                 .subject = "entry " + k,
                 .what = "gives entry " + k + " a value that is not finite",
                 .expected = "a finite value",
                 .seen = Number(entry.value)});
        }
        // Entries with a finding are added too; the list as a whole is then discarded below.
        entries.push_back(entry);
    }
    if (!checked.ok || findings_.size() + dropped_ != before) {
        return std::nullopt;
    }
    return entries;
}

// Both spans must have the component's dimension, otherwise the host itself is at fault and this
// throws. rhs serves as the marker source before the call and receives the result after it, so on
// false it holds whatever the component left there.
bool ContractChecker::Evaluate(Instance& instance, const Declared& declared,
                               std::span<const double> solution, std::span<double> rhs) {
    const std::size_t dimension = declared.dimension();
    if (solution.size() != dimension || rhs.size() != dimension) {
        throw std::logic_error("a solution and right-hand side of the component's dimension");
    }
    // Vector 1 carries the solution in and vector 7 the right-hand side out. Both must be in place
    // before the call, the marker in vector 7 included, or values of an earlier call could pass as
    // fresh ones.
    instance.WriteVector(1, solution);
    std::fill(rhs.begin(), rhs.end(), Unwritten());
    instance.WriteVector(7, rhs);
    const Checked checked = Call(instance, UDM_CALL_EVALUATE, {UDM_OK});
    instance.ReadVector(7, rhs);
    bool ok = checked.ok;
    for (std::size_t slot = 0; slot < dimension; ++slot) {
        // The marker is itself a NaN, so this one test lets good slots through and catches both
        // faults. Only then do the bits decide whether the slot was left alone or given a bad
        // value.
        if (std::isfinite(rhs[slot])) {
            continue;
        }
        const std::string call = CallName(UDM_CALL_EVALUATE);
        const std::string s = std::to_string(slot);
        if (IsUnwritten(rhs[slot])) {
            Add({.rule = "evaluate-slot-unwritten",
                 .call = call,
                 .instance = instance.name(),
                 .subject = "slot " + s,
                 .what = "leaves slot " + s + " of the right-hand side unwritten",
                 .expected = "a value in each of its " + std::to_string(dimension) + " slots",
                 .seen = "slot " + s + " as the host left it"});
            ok = false;
        } else {
            Add({.rule = "evaluate-slot-value",
                 .call = call,
                 .instance = instance.name(),
                 .subject = "slot " + s,
                 .what =
                     "writes a value that is not finite into slot " + s + " of the right-hand side",
                 .expected = "a finite value",
                 .seen = Number(rhs[slot])});
            ok = false;
        }
    }
    return ok;
}

// Adds no check of its own: the result code, locks, guard bytes and messages that Call looks at
// decide.
bool ContractChecker::CheckBlocks(Instance& instance) {
    return Call(instance, UDM_CALL_CHECK_BLOCKS, {UDM_OK}).ok;
}

// Asks by name, with no index, for an output that the description lists, so only the answer 1 is
// right.
bool ContractChecker::HasOutput(Instance& instance, const std::string& name) {
    double result = Unwritten();
    bool ok = Call(instance, UDM_CALL_HAS_OUTPUT, {UDM_OK}, name.c_str(), nullptr, &result).ok;
    // The marker is a NaN and so differs from 1.0 as well. An unwritten result thus fails here
    // like a wrong one, and only the seen text tells them apart.
    if (result != 1.0) {
        Add({.rule = "output-not-found",
             .call = CallName(UDM_CALL_HAS_OUTPUT),
             .instance = instance.name(),
             .subject = "output " + Quoted(name),
             .what = "does not find the described output " + Quoted(name) + " by its name",
             .expected = "1",
             .seen = IsUnwritten(result) ? "result not written" : Number(result)});
        ok = false;
    }
    return ok;
}

// Asks by number, with no name. Returns the value only if the call gave no finding and the value
// is finite, so a finite result that came with a wrong code is withheld.
std::optional<double> ContractChecker::GetOutput(Instance& instance, std::size_t number) {
    // The call takes the index as a double through a pointer, so this variable has to live until
    // the call returns.
    const double index = static_cast<double>(number);
    double result = Unwritten();
    bool ok = Call(instance, UDM_CALL_GET_OUTPUT, {UDM_OK}, nullptr, &index, &result).ok;
    const auto subject = [number] { return "output " + std::to_string(number); };
    // Must come before the test for finite values, which the marker would fail too, and be
    // reported as a value the component wrote.
    if (IsUnwritten(result)) {
        Add({.rule = "output-value",
             .call = CallName(UDM_CALL_GET_OUTPUT),
             .instance = instance.name(),
             .subject = subject(),
             .what = "does not write the value of output " + std::to_string(number),
             .expected = "a finite value",
             .seen = "result not written"});
        ok = false;
    } else if (!std::isfinite(result)) {
        Add({.rule = "output-value",
             .call = CallName(UDM_CALL_GET_OUTPUT),
             .instance = instance.name(),
             .subject = subject(),
             .what = "gives output " + std::to_string(number) + " a value that is not finite",
             .expected = "a finite value",
             .seen = Number(result)});
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    return result;
}

// Compares two copies of the blocks that the caller took around a call of callKind. Each changed
// block gives one finding with its first changed offset and the total: changes at bytes 4, 5 and 9
// read as 3 bytes changed from 0x4.
bool ContractChecker::ExpectUnchanged(const Instance& instance, const BlockContents& before,
                                      const BlockContents& after, int callKind) {
    bool ok = true;
    // The order must follow the Block enumeration, because the index is turned into a Block to
    // name the block in the finding.
    const std::vector<std::byte>* blocks[][2] = {{&before.instance, &after.instance},
                                                 {&before.solver, &after.solver},
                                                 {&before.vector, &after.vector},
                                                 {&before.matrix, &after.matrix}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::vector<std::byte>& was = *blocks[i][0];
        const std::vector<std::byte>& is = *blocks[i][1];
        // Only the common length is compared, which keeps the offset inside both copies. A
        // difference in size alone gives no finding.
        const std::size_t size = std::min(was.size(), is.size());
        // Starts past the last offset, so the first change found replaces it.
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
        Add({.rule = "failure-path-write",
             .call = CallName(callKind),
             .instance = instance.name(),
             .subject = block + " byte " + Hex(first),
             .what = "writes into " + block + " on a call that must change nothing",
             .expected = "nothing written",
             .seen = std::to_string(changed) + " byte(s) changed from " + Hex(first)});
        ok = false;
    }
    return ok;
}

}  // namespace rovesk::host::contract
