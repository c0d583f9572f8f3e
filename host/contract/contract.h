// The plug-in contract as the reference host enforces it, in one place.
//
// Every command that drives a component (check, validate, simulate) makes its
// calls through a ContractChecker, so that they can never disagree about a
// component: each call is checked as it returns (result code, lock counts,
// guard zones, message texts, and what the call kind must have written), and
// every broken rule becomes a Finding that says which call, which instance,
// which entry, slot, block or handle, what was expected and what was seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/contract/limits.h"
#include "host/session.h"

namespace rovesk::host::contract {

// One broken rule. Every field is a text, so a finding is made with
// designated initializers, Finding{.rule = ..., .call = ..., ...}: each text
// is named where it is given, and what was expected cannot pass for what was
// seen. A field left out stays empty.
struct Finding {
    std::string rule{};      // stable name of the rule, e.g. "stamp-entry-outside"
    std::string call{};      // the call: "UDMInit", "ListNodeInfo2(3)", "call kind 2", ...
    std::string instance{};  // the instance concerned; empty for the library's own calls
    std::string subject{};   // the entry, slot, block, handle or field concerned
    std::string what{};      // one sentence, naming the subject
    std::string expected{};  // what the contract asks for
    std::string seen{};      // what the component did
    std::string caseName{};  // validate's case, when one was running
};

// The finding as one line: "call kind 2 on 'check1': entry 2 lies outside
// ... (expected ...; seen ...)".
std::string Text(const Finding& finding);

// A library that the host cannot load or whose entry points it cannot
// resolve, with the reason the loader gave.
Finding LoadFailure(std::string_view reason);

// The result codes that UDMMain64 may return.
bool IsDocumentedCode(int code);
std::string CodeName(int code);  // "28195 (UDM_ERR_NO_HANDLE)", or the bare number

// What a component describes, as the host uses it.
struct Description {
    std::vector<VariableDescription> entries;
    std::vector<std::string> nodes;    // by local number
    std::vector<std::string> outputs;  // output number = index + 1
};

// The counts a component declares with call kind 1.
struct Declared {
    std::size_t nodes = 0;
    std::size_t extras = 0;
    std::size_t entries = 0;
    std::size_t dimension() const noexcept { return nodes + extras; }
};

// A checked UDMMain64 call.
struct Checked {
    CallOutcome outcome;
    bool ok;  // no finding came of it
};

class ContractChecker {
  public:
    // Checks the calls made through `session`, which must outlive it.
    explicit ContractChecker(Session& session);

    // Identification, registration and description: the interface version,
    // UDMInit's result and ModelInitInfo (when the session called UDMInit),
    // and every description entry. False when the host cannot go on.
    bool CheckLoad();
    const Description& description() const noexcept { return description_; }

    // Any call, with the codes the caller accepts. Checks the code, the lock
    // counts, the guard zones and the message texts.
    Checked Call(Instance& instance, int callKind, std::initializer_list<int> accepted,
                 const char* outputName = nullptr, const double* outputIndex = nullptr,
                 double* result = nullptr);

    // The normal sequence, one call kind each. Each returns nothing (or
    // false) when the call broke a rule.
    //
    // Kind 1; the instance then gets vector and matrix blocks sized for the
    // declared counts (starting `skew` bytes into each block).
    std::optional<Declared> Declare(Instance& instance, std::size_t skew = 0);
    // Kind 2: the declared entries at elements 0 to n - 1 of the entry
    // arrays (the instance block is the component's own, and the host reads
    // nothing of it), nothing written elsewhere, every row and column inside
    // the component's variables and every value finite.
    std::optional<std::vector<Entry>> Stamp(Instance& instance, const Declared& declared);
    // Kind 3 on the solution: every right-hand-side slot written, finite.
    bool Evaluate(Instance& instance, const Declared& declared, std::span<const double> solution,
                  std::span<double> rhs);
    bool CheckBlocks(Instance& instance);  // kind 4
    // Kind 5 for a described output: must answer 1.0.
    bool HasOutput(Instance& instance, const std::string& name);
    // Kind 6 for output number `number`: a finite value.
    std::optional<double> GetOutput(Instance& instance, std::size_t number);

    // Reports every byte in which `after` differs from `before`, block by
    // block (the first offset of each), for calls that must write nothing.
    bool ExpectUnchanged(const Instance& instance, const BlockContents& before,
                         const BlockContents& after, int callKind);

    // Keeps a finding, filed under `caseName` when it names no case of its
    // own; beyond kMaxFindings only counts it. The checker's own findings
    // come this way, and so do the caller's (validate's).
    void Add(Finding finding);

    const std::vector<Finding>& findings() const noexcept { return findings_; }
    // Findings beyond the kept ones, counted only.
    std::size_t dropped() const noexcept { return dropped_; }
    bool clean() const noexcept { return findings_.empty(); }

    // Forgets the findings so far (validate's groups, whose load findings
    // the load group reports).
    void ClearFindings() noexcept {
        findings_.clear();
        dropped_ = 0;
    }

    // The case that findings are filed under (validate).
    std::string caseName;
    // Called with the call's name before each call into UDMMain64, so that a
    // crash can be traced to the last call made.
    std::function<void(const std::string& call)> beforeCall;

    static constexpr std::size_t kMaxFindings = 200;

  private:
    Session& session_;
    Description description_;
    std::vector<Finding> findings_;
    std::size_t dropped_ = 0;
};

// "call kind 2" and the like.
std::string CallName(int callKind);

}  // namespace rovesk::host::contract
