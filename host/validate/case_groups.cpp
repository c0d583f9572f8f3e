/*
 * Exercises a component library through call sequences and injected faults, and records what
 * breaks the contract. RunCaseGroup looks a name up in kGroups, builds one Run with that entry's
 * registration and hands it to the entry's function. That function opens cases through Run::Case,
 * which lets the checker gather findings while the body calls the component and then passes the
 * new ones to the report. Fault cases first bring an instance to a filled state with Run::Prepare,
 * so that a stray write shows as a change. Groups other than load run only once Run::Load finds
 * the description usable.
 */
#include "host/validate/case_groups.h"

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/contract/contract.h"
#include "host/report.h"
#include "platform/global_memory_faults.h"

namespace rovesk::host::validate {
namespace {

using contract::Declared;

// The six call kinds, and the others a host might pass.
const std::vector<int> kEveryKind{1, 2, 3, 4, 5, 6, 0, 7, -1, INT_MIN, INT_MAX};
// The kinds just outside the known range and the extremes of int. They also end kEveryKind, so a
// kind added to one list belongs in the other too.
const std::vector<int> kOtherKinds{0, 7, -1, INT_MIN, INT_MAX};

// This and NeedsMatrix are the expectations of the null-block and lock-failure groups: a kind
// named here must fail when its vector block is missing, and any other must not notice.
bool NeedsVector(int kind) {
    return kind == UDM_CALL_STAMP || kind == UDM_CALL_EVALUATE || kind == UDM_CALL_CHECK_BLOCKS ||
           kind == UDM_CALL_GET_OUTPUT;
}

// Reading an output takes the vector block but not the matrix block, so that kind must still
// succeed when the matrix block is null or cannot be locked.
bool NeedsMatrix(int kind) {
    return NeedsVector(kind) && kind != UDM_CALL_GET_OUTPUT;
}

// Relies on the known kinds being numbered without a gap from declare to get output.
bool KnownKind(int kind) {
    return kind >= UDM_CALL_DECLARE && kind <= UDM_CALL_GET_OUTPUT;
}

// What the host leaves in *result, to see whether a call wrote it.
constexpr double kResultMark = -12345.25;

// The solution that the groups evaluate on: slot k holds 10 k + 2.5.
std::vector<double> Solution(std::size_t dimension) {
    std::vector<double> solution(dimension);
    for (std::size_t slot = 0; slot < dimension; ++slot) {
        // Slots 0, 1 and 2 hold 2.5, 12.5 and 22.5: no two are equal and none is zero, so a value
        // taken from the wrong slot differs from the right one.
        solution[slot] = 10.0 * static_cast<double>(slot) + 2.5;
    }
    return solution;
}

// An instance that has been declared, stamped and evaluated, so that every
// block holds something a stray write would change.
struct Prepared {
    // The instance and what it declared travel together, since the later checks need the dimension
    // and entry count of this very instance.
    std::unique_ptr<Instance> instance;
    Declared declared;
};

// One group's run in its process: the session, its checker, the case.
class Run {
  public:
    // Throws what loading the library throws.
    Run(const std::string& library, GroupReportWriter& report, Registration registration)
        : report_(report), session_(library, registration), checker_(session_) {
        // The callback keeps this, so a Run must stay where it was built; RunCaseGroup therefore
        // constructs it in place. Reporting through it is what lets a reader of the records name
        // the last call if the process dies.
        checker_.beforeCall = [this](const std::string& call) { report_.Call(call); };
    }

    Session& session() noexcept { return session_; }
    contract::ContractChecker& checker() noexcept { return checker_; }

    // The description, which every group needs; the load group reports its
    // findings, so the others only skip when it is unusable.
    bool Load() {
        // Runs the same check as the load group but throws its findings away, so that one bad
        // description is not reported again by each group. Callers must stop when this returns
        // false, as the skip is already recorded.
        const bool usable = checker_.CheckLoad();
        checker_.ClearFindings();
        if (!usable) {
            report_.Skip(
                "the component's identification or description is unusable "
                "(see the load group)");
        }
        return usable;
    }

    // Runs the body at once, which is why bodies may capture locals by reference. The case is
    // opened before the body and ended after it, so a crash inside leaves an open case in the
    // records. Cases must not be nested: the reader rejects a case begun while another is open.
    void Case(const std::string& name, const std::function<void()>& body) {
        report_.Case(name);
        checker_.caseName = name;
        // The checker keeps the findings of earlier cases, so only those past this mark belong to
        // the case. With 3 findings before and 5 after, numbers 3 and 4 are reported.
        const std::size_t before = checker_.findings().size();
        body();
        const auto& findings = checker_.findings();
        for (std::size_t i = before; i < findings.size(); ++i) {
            report_.Finding(findings[i]);
        }
        report_.End(name);
    }

    std::unique_ptr<Instance> NewInstance(std::size_t instanceDataSize = 0) {
        return session_.NewInstance(
            "validate1",
            instanceDataSize != 0 ? instanceDataSize : session_.initInfo().instanceDataSize, {});
    }

    // Takes a new instance through declare, stamp and evaluate, each of which needs the one
    // before. Nothing is returned when a step fails; the caller then leaves its case, and any
    // findings the checker made on the way are still reported with it. The skew is handed to
    // Declare, which every later call on the instance builds upon.
    std::optional<Prepared> Prepare(std::size_t skew = 0) {
        auto instance = NewInstance();
        const std::optional<Declared> declared = checker_.Declare(*instance, skew);
        if (!declared || !checker_.Stamp(*instance, *declared)) {
            return std::nullopt;
        }
        std::vector<double> rhs(declared->dimension());
        if (!checker_.Evaluate(*instance, *declared, Solution(declared->dimension()), rhs)) {
            return std::nullopt;
        }
        return Prepared{std::move(instance), *declared};
    }

    // A call on a prepared instance that must change nothing: no block and
    // not *result.
    void CallChangingNothing(Instance& instance, int kind, std::initializer_list<int> accepted,
                             const char* name, const double* index, bool withResult = true) {
        // The snapshot must come before the call and after any fault is injected, so that the
        // comparison sees the call's own writes and nothing else.
        const BlockContents before = instance.Contents();
        double result = kResultMark;
        // Without a result the component gets a null pointer, and the local keeps its mark, so the
        // check of *result below passes by itself.
        checker_.Call(instance, kind, accepted, name, index, withResult ? &result : nullptr);
        checker_.ExpectUnchanged(instance, before, instance.Contents(), kind);
        ExpectResultUntouched(instance, kind, result);
    }

    void ExpectResultUntouched(const Instance& instance, int kind, double result) {
        // Compares bytes, not values, so that any change of the bit pattern counts as a write. The
        // caller must have set the variable to kResultMark before the call.
        if (std::memcmp(&result, &kResultMark, sizeof result) != 0) {
            checker_.Add({.rule = "failure-path-write",
                          .call = contract::CallName(kind),
                          .instance = instance.name(),
                          .subject = "*result",
                          .what = "writes *result on a call that must change nothing",
                          .expected = "nothing written",
                          .seen = "a value written"});
        }
    }

    // The output name and number that kinds 5 and 6 are called with.
    std::string OutputName() const {
        // A component without outputs still gets a name that is not null, so that a failure in
        // these calls comes from the fault under test and not from a missing name.
        const auto& outputs = checker_.description().outputs;
        return outputs.empty() ? "F" : outputs.front();
    }

  private:
    GroupReportWriter& report_;
    // The order of these members matters: they are built from top to bottom, and the checker is
    // constructed on the session, which must exist before it and outlive it.
    Session session_;
    contract::ContractChecker checker_;
};

std::string KindText(int kind) {
    return "kind " + std::to_string(kind);
}

// ---------------------------------------------------------------------------
// The groups

void Sequence(Run& run) {
    // The cases share one instance and build on each other, in the order a host would call. Only a
    // failed declare ends the group early, because without the declared sizes the later calls have
    // nothing to work on.
    contract::ContractChecker& checker = run.checker();
    auto instance = run.NewInstance();
    std::optional<Declared> declared;
    run.Case("declare", [&] { declared = checker.Declare(*instance); });
    if (!declared) {
        return;
    }
    run.Case("stamp", [&] { checker.Stamp(*instance, *declared); });
    run.Case("evaluate", [&] {
        std::vector<double> rhs(declared->dimension());
        checker.Evaluate(*instance, *declared, Solution(declared->dimension()), rhs);
    });
    run.Case("check blocks", [&] { checker.CheckBlocks(*instance); });
    run.Case("outputs by name and number", [&] {
        const auto& outputs = checker.description().outputs;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            // Names are taken from the list by position, but output numbers start at 1: the entry
            // at i = 0 is asked for by name and then as number 1.
            checker.HasOutput(*instance, outputs[i]);
            checker.GetOutput(*instance, i + 1);
        }
    });
    run.Case("output number 0", [&] {
        // As numbering starts at 1, 0 is the nearest number below the range and must be refused
        // with the output index error.
        const double index = 0.0;
        double result = kResultMark;
        checker.Call(*instance, UDM_CALL_GET_OUTPUT, {UDM_ERR_OUTPUT_INDEX}, nullptr, &index,
                     &result);
    });
}

void OtherKinds(Run& run) {
    const std::string name = run.OutputName();
    const double index = 1.0;
    for (const int kind : kOtherKinds) {
        run.Case(KindText(kind) + " changes nothing", [&] {
            // Each kind gets an instance of its own, so that damage done by one cannot show up in
            // the case of the next. An unknown kind must answer UDM_OK and still write nothing.
            if (auto prepared = run.Prepare()) {
                run.CallChangingNothing(*prepared->instance, kind, {UDM_OK}, name.c_str(), &index);
            }
        });
    }
}

// Every kind meeting one fault that the host injects into its instance.
void EveryKindMeets(Run& run, std::initializer_list<Fault> faults,
                    const std::function<int(int kind, Fault fault)>& expected) {
    const std::string name = run.OutputName();
    const double index = 1.0;
    for (const Fault fault : faults) {
        for (const int kind : kEveryKind) {
            run.Case(KindText(kind) + ", " + FaultName(fault), [&] {
                auto prepared = run.Prepare();
                if (!prepared) {
                    return;
                }
                // Injected after Prepare, whose own calls need sound handles and blocks to
                // succeed.
                prepared->instance->Inject(fault);
                const int code = expected(kind, fault);
                // A failing call and an unknown kind must leave everything as it was. A known kind
                // that is expected to succeed despite the fault may rightly write its blocks and
                // *result, so there only the code is checked.
                if (code != UDM_OK || !KnownKind(kind)) {
                    run.CallChangingNothing(*prepared->instance, kind, {code}, name.c_str(),
                                            &index);
                } else {
                    double result = kResultMark;
                    run.checker().Call(*prepared->instance, kind, {code}, name.c_str(), &index,
                                       &result);
                }
            });
        }
    }
}

void NullHandles(Run& run) {
    // The kind plays no part here: even an unknown one must report the missing handle before it
    // answers that it has nothing to do.
    EveryKindMeets(run, {Fault::kNullInstance, Fault::kNullSolver},
                   [](int, Fault) { return UDM_ERR_NO_HANDLE; });
}

void NullBlocks(Run& run) {
    EveryKindMeets(run, {Fault::kNullVectorBlock, Fault::kNullMatrixBlock}, [](int kind, Fault f) {
        // With a null vector block, stamp expects UDM_ERR_NO_HANDLE and declare UDM_OK; with a
        // null matrix block, get output expects UDM_OK.
        const bool needed = f == Fault::kNullVectorBlock ? NeedsVector(kind) : NeedsMatrix(kind);
        return needed ? UDM_ERR_NO_HANDLE : UDM_OK;
    });
}

void LockFailures(Run& run) {
    // Discarded blocks, whose locks yield null as on Windows.
    EveryKindMeets(run,
                   {Fault::kInstanceLockFails, Fault::kSolverLockFails, Fault::kVectorLockFails,
                    Fault::kMatrixLockFails},
                   [](int kind, Fault fault) {
                       switch (fault) {
                           case Fault::kVectorLockFails:
                               return NeedsVector(kind) ? UDM_ERR_LOCK : UDM_OK;
                           case Fault::kMatrixLockFails:
                               return NeedsMatrix(kind) ? UDM_ERR_LOCK : UDM_OK;
                           // The instance and solver locks concern all kinds, the unknown ones
                           // included, so no kind may succeed without them.
                           default:
                               return UDM_ERR_LOCK;
                       }
                   });
#if defined(ROVESK_HAS_LOCK_FAULTS)
    // Each lock a call takes failing in turn, until one run takes them all.
    constexpr unsigned kMaxLocks = 16;
    const std::string name = run.OutputName();
    const double index = 1.0;
    // Kind 7 stands for the unknown kinds here, as the failing lock is what varies.
    for (const int kind : {1, 2, 3, 4, 5, 6, 7}) {
        bool done = false;
        // The number of locks is not known beforehand, so n rises until the fault no longer fires.
        // A call that takes 4 locks gets five cases: in the first four a lock fails, and in the
        // fifth none does, which sets done.
        for (unsigned n = 1; n <= kMaxLocks && !done; ++n) {
            run.Case(KindText(kind) + ", lock " + std::to_string(n) + " fails", [&] {
                auto prepared = run.Prepare();
                if (!prepared) {
                    // Without a prepared instance a higher n would fail the same way, so this ends
                    // the kind.
                    done = true;
                    return;
                }
                Instance& instance = *prepared->instance;
                const BlockContents before = instance.Contents();
                double result = kResultMark;
                // Armed last, because it applies to the next call: set before Prepare, it would
                // hit the declare and not the call under test.
                run.session().FailNthLockOfNextCall(n);
                const contract::Checked checked = run.checker().Call(
                    instance, kind, {UDM_ERR_LOCK, UDM_OK}, name.c_str(), &index, &result);
                if (!checked.outcome.lockFaultFired) {
                    done = true;  // the call took fewer than n locks
                    return;
                }
                if (checked.outcome.code != UDM_ERR_LOCK) {
                    run.checker().Add({.rule = "result-code",
                                       .call = contract::CallName(kind),
                                       .instance = instance.name(),
                                       .subject = "result code",
                                       .what = "does not report a failed lock",
                                       .expected = contract::CodeName(UDM_ERR_LOCK),
                                       .seen = contract::CodeName(checked.outcome.code)});
                }
                run.checker().ExpectUnchanged(instance, before, instance.Contents(), kind);
                run.ExpectResultUntouched(instance, kind, result);
                // Reaching this with n = 16 means that a sixteenth lock was asked for, one more
                // than the 15 allowed. It also keeps a call that locks without end from making
                // cases without end.
                if (n == kMaxLocks) {
                    run.checker().Add({.rule = "locks",
                                       .call = contract::CallName(kind),
                                       .instance = instance.name(),
                                       .subject = "locks",
                                       .what = "takes more locks than a call needs",
                                       .expected = "at most " + std::to_string(kMaxLocks - 1),
                                       .seen = std::to_string(kMaxLocks) + " or more"});
                }
            });
        }
    }
#endif
}

void OutputPointers(Run& run) {
    const std::string name = run.OutputName();
    // A valid index and name are kept ready, so that the null pointers chosen in the table are
    // what the call has to cope with.
    const double index = 1.0;
    // A call that cannot answer must say so with a failure code.
    const auto failed = {UDM_ERR_NO_HANDLE, UDM_ERR_LOCK, UDM_ERR_OUTPUT_INDEX};
    // The three flags say which pointers are given: true passes a valid one, false passes null.
    // For kind 5 the index is null in both rows and for kind 6 the name is, as those are not what
    // the call reads.
    const struct {
        const char* what;
        int kind;
        bool name;
        bool index;
        bool result;
    } cases[] = {{"kind 5, null outputName", UDM_CALL_HAS_OUTPUT, false, false, true},
                 {"kind 5, null result", UDM_CALL_HAS_OUTPUT, true, false, false},
                 {"kind 6, null outputIndex", UDM_CALL_GET_OUTPUT, false, false, true},
                 {"kind 6, null result", UDM_CALL_GET_OUTPUT, false, true, false}};
    for (const auto& c : cases) {
        run.Case(c.what, [&] {
            if (auto prepared = run.Prepare()) {
                // Any of the three failure codes will do, but the blocks must stay unchanged, and
                // so must *result where it is given.
                run.CallChangingNothing(*prepared->instance, c.kind, failed,
                                        c.name ? name.c_str() : nullptr, c.index ? &index : nullptr,
                                        c.result);
            }
        });
    }
}

// Declare and stamp on a fresh instance: the registration is the group's.
void DeclareAndStamp(Run& run, const std::string& when, std::size_t instanceDataSize) {
    contract::ContractChecker& checker = run.checker();
    // A size of 0 falls back on what UDMInit reported, as in NewInstance.
    auto instance = run.NewInstance(instanceDataSize);
    std::optional<Declared> declared;
    run.Case("kind 1 " + when, [&] { declared = checker.Declare(*instance); });
    // A stamp needs the sizes that the declare gave, so the second case is left out when the first
    // yields none.
    if (declared) {
        run.Case("kind 2 " + when, [&] { checker.Stamp(*instance, *declared); });
    }
}

void WithoutInit(Run& run) {
    // The host cannot know the instance's size: it gives the most a
    // component can declare.
    DeclareAndStamp(run, "before any UDMInit", contract::kMaxInstanceDataSize);
}

void NullCallbacks(Run& run) {
    // UDMInit has run in this group, so its instance data size can be used, unlike in WithoutInit.
    DeclareAndStamp(run, "after UDMInit with null callbacks", 0);
}

void InstanceNames(Run& run) {
    contract::ContractChecker& checker = run.checker();
    const struct {
        const char* what;
        NameQuery query;
    } queries[] = {{"the name query fails", NameQuery::kFail},
                   {"a 259-character name", NameQuery::kLongName},
                   {"an unterminated name", NameQuery::kUnterminated}};
    for (const auto& q : queries) {
        // Set on the session's host and not on an instance, so it holds for both cases below,
        // until the next round replaces it or the end of the function restores normal answers.
        run.session().host().nameQuery = q.query;
        run.Case(std::string(q.what) + ", entries as declared", [&] {
            auto instance = run.NewInstance();
            if (const auto declared = checker.Declare(*instance)) {
                checker.Stamp(*instance, *declared);
            }
        });
        // A count that differs from what the stamp writes makes a component
        // of the family say so, with the name in the message.
        run.Case(std::string(q.what) + ", one entry more declared", [&] {
            auto instance = run.NewInstance();
            const auto declared = checker.Declare(*instance);
            if (!declared) {
                return;
            }
            SolverData solver = instance->ReadSolver();
            // The raised count and the new blocks must agree: with 12 entries declared, the solver
            // now says 13 and the layout has room for 13. Raising the count alone would leave the
            // blocks smaller than the solver data claims.
            ++solver.jacobianEntryCount;
            instance->WriteSolver(solver);
            instance->ReplaceBlocks(*GuardedLayout(declared->dimension(), declared->entries + 1));
            // The mismatch calls for a message, not for a failure code, so the stamp is still
            // expected to return UDM_OK.
            checker.Call(*instance, UDM_CALL_STAMP, {UDM_OK});
        });
    }
    // Later instances of this session would otherwise keep the last odd name.
    run.session().host().nameQuery = NameQuery::kAnswer;
}

void OddOffsets(Run& run) {
    contract::ContractChecker& checker = run.checker();
    // Both skews are odd, so the shifted data misses even a 2-byte boundary. A component that
    // assumes aligned doubles may fault here or read wrong values, depending on the processor.
    for (const std::size_t skew : {std::size_t{1}, std::size_t{3}}) {
        run.Case("offsets " + std::to_string(skew) + " byte(s) past alignment", [&] {
            auto prepared = run.Prepare(skew);
            if (!prepared) {
                return;
            }
            // Prepare has already stamped and evaluated at the skewed offsets; reading the outputs
            // covers the remaining kind that uses the vector block.
            for (std::size_t i = 0; i < checker.description().outputs.size(); ++i) {
                checker.GetOutput(*prepared->instance, i + 1);
            }
        });
    }
}

// The load group's one case.
constexpr std::string_view kLoadCase = "identification, registration and description";

// Joins the public name and description to what is needed to run the group. The registration is
// fixed for the whole group, because it is applied when the session is built, before any case
// begins.
struct Group {
    CaseGroup group;
    Registration registration;
    void (*run)(Run&);  // null: the load group
};

// The one list to extend for a new group: CaseGroups and RunCaseGroup both read it, and its order
// is the order in which the groups are offered. Names must differ, since the search takes the
// first match.
const std::array kGroups{
    Group{
        {"load", "identification, UDMInit and the description"}, Registration::kCallbacks, nullptr},
    Group{{"sequence", "declare, stamp, evaluate, check blocks and the outputs"},
          Registration::kCallbacks,
          &Sequence},
    Group{{"other-kinds", "call kinds 0, 7, -1 and the extremes of int change nothing"},
          Registration::kCallbacks,
          &OtherKinds},
    Group{{"null-handles", "every call kind with a null instance or solver handle"},
          Registration::kCallbacks,
          &NullHandles},
    Group{{"null-blocks", "every call kind with a null vector or matrix block"},
          Registration::kCallbacks,
          &NullBlocks},
    Group{{"lock-failures", "every call kind with each lock failing in turn"},
          Registration::kCallbacks,
          &LockFailures},
    Group{{"output-pointers", "kinds 5 and 6 with a null name, index or result"},
          Registration::kCallbacks,
          &OutputPointers},
    Group{{"without-init", "kinds 1 and 2 before any UDMInit"}, Registration::kNone, &WithoutInit},
    Group{{"null-callbacks", "kinds 1 and 2 after UDMInit with null callbacks"},
          Registration::kNullCallbacks,
          &NullCallbacks},
    Group{{"instance-names", "a failing name query, a 259-character and an unterminated name"},
          Registration::kCallbacks,
          &InstanceNames},
    Group{{"odd-offsets", "vectors and entry arrays at odd, unaligned offsets"},
          Registration::kCallbacks,
          &OddOffsets},
};

}  // namespace

std::span<const CaseGroup> CaseGroups() {
    // Built once, on the first call, and kept for the life of the program, so the returned span
    // stays valid. The copy leaves out the registration and function, which callers have no use
    // for.
    static const std::vector<CaseGroup> groups = [] {
        std::vector<CaseGroup> list;
        for (const Group& group : kGroups) {
            list.push_back(group.group);
        }
        return list;
    }();
    return groups;
}

bool RunCaseGroup(std::string_view name, const std::string& library, const InstanceTexts& texts,
                  GroupReportWriter& report) {
    for (const Group& group : kGroups) {
        if (group.group.name != name) {
            continue;
        }
        // An optional lets the construction stand alone inside the try while the Run lives on
        // after it. An exception thrown later, by a case, is not taken for a load failure.
        std::optional<Run> run;
        try {
            run.emplace(library, report, group.registration);
        } catch (const std::exception& error) {
            // The load group reports why; the others cannot run.
            if (group.run == nullptr) {
                // Uses the same case name as a load that succeeds, so a reader finds the one
                // expected case either way, here with the load error as its finding.
                report.Case(std::string(kLoadCase));
                report.Finding(contract::LoadFailure(error.what()));
                report.End(std::string(kLoadCase));
            } else {
                report.Skip("the library does not load (see the load group)");
            }
            // A skip or a failed load still ends the group properly; without this record the group
            // would look cut short.
            report.Done();
            return true;
        }
        // Set before the first case, so that the instances made there have the texts.
        run->session().SetTexts(texts);
        if (group.run == nullptr) {
            // The load group calls CheckLoad inside a case, which reports its findings; the others
            // go through Run::Load, which drops them and records a skip.
            run->Case(std::string(kLoadCase), [&] { run->checker().CheckLoad(); });
        } else if (run->Load()) {
            group.run(*run);
        }
        report.Done();
        return true;
    }
    // Nothing has been written to the report at this point, so an unknown name leaves it empty.
    return false;
}

}  // namespace rovesk::host::validate
