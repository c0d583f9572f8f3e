// The UDMMain64 frame: every call kind against every failure a call can
// meet, with every lock undone and nothing touched on a failure path.
#include <climits>
#include <cstring>
#include <vector>

#include "platform/global_memory_faults.h"
#include "tests/plugin/plugin_fixture.h"

namespace rovesk::test {
namespace {

using host::Fault;

const std::vector<int> kCallKinds{-1, 0, 1, 2, 3, 4, 5, 6, 7, INT_MIN, INT_MAX};

bool NeedsVector(int kind) {
    return kind == UDM_CALL_STAMP || kind == UDM_CALL_EVALUATE || kind == UDM_CALL_CHECK_BLOCKS ||
           kind == UDM_CALL_GET_OUTPUT;
}

bool NeedsMatrix(int kind) {
    return NeedsVector(kind) && kind != UDM_CALL_GET_OUTPUT;
}

// The result code the frame must give for a kind meeting a fault.
int ExpectedCode(int kind, Fault fault) {
    switch (fault) {
        case Fault::kNullInstance:
        case Fault::kNullSolver:
            return UDM_ERR_NO_HANDLE;
        case Fault::kInstanceLockFails:
        case Fault::kSolverLockFails:
            return UDM_ERR_LOCK;
        case Fault::kNullVectorBlock:
            return NeedsVector(kind) ? UDM_ERR_NO_HANDLE : UDM_OK;
        case Fault::kNullMatrixBlock:
            return NeedsMatrix(kind) ? UDM_ERR_NO_HANDLE : UDM_OK;
        case Fault::kVectorLockFails:
            return NeedsVector(kind) ? UDM_ERR_LOCK : UDM_OK;
        case Fault::kMatrixLockFails:
            return NeedsMatrix(kind) ? UDM_ERR_LOCK : UDM_OK;
        case Fault::kNone:
            return UDM_OK;
    }
    return -1;
}

bool KnownKind(int kind) {
    return kind >= UDM_CALL_DECLARE && kind <= UDM_CALL_GET_OUTPUT;
}

class DispatcherTest : public PluginTest {
  protected:
    // A fresh instance that has been declared, stamped and evaluated, so that
    // every block holds something a stray write would change.
    std::unique_ptr<host::Instance> PreparedInstance() {
        auto instance = NewInstance();
        Call(*instance, UDM_CALL_DECLARE);
        Call(*instance, UDM_CALL_STAMP);
        instance->SetVectorSlot(1, 2, 7.25);
        Call(*instance, UDM_CALL_EVALUATE);
        return instance;
    }
};

TEST_F(DispatcherTest, EveryKindMeetsEveryFaultWithTheRightCodeAndNothingLeftLocked) {
    const char* const name = "F";
    const double index = 1.0;
    for (const int kind : kCallKinds) {
        for (const Fault fault : host::kAllFaults) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << host::FaultName(fault));
            auto instance = PreparedInstance();
            instance->Inject(fault);
            const host::BlockContents before = instance->Contents();
            double result = -99.0;

            EXPECT_EQ(Call(*instance, kind, name, &index, &result), ExpectedCode(kind, fault));

            if (ExpectedCode(kind, fault) != UDM_OK || !KnownKind(kind)) {
                EXPECT_TRUE(instance->Contents() == before) << "a block changed";
                EXPECT_EQ(result, -99.0) << "result was written";
            }
        }
    }
}

TEST_F(DispatcherTest, CallsThatNeedNoBlockOrOnlyTheVectorSucceedWithoutTheOthers) {
    auto instance = PreparedInstance();
    SolverData solver = instance->ReadSolver();
    solver.matrixBlock = nullptr;
    instance->WriteSolver(solver);
    const double index = 1.0;
    double result = 0.0;
    EXPECT_EQ(Call(*instance, UDM_CALL_GET_OUTPUT, nullptr, &index, &result), UDM_OK);
    EXPECT_EQ(result, 7.25);

    solver.vectorBlock = nullptr;
    instance->WriteSolver(solver);
    EXPECT_EQ(Call(*instance, UDM_CALL_DECLARE), UDM_OK);
    EXPECT_EQ(instance->ReadInstanceData<InstanceData>().force, 0.0);
    EXPECT_EQ(Call(*instance, UDM_CALL_HAS_OUTPUT, "F", nullptr, &result), UDM_OK);
    EXPECT_EQ(result, 1.0);
}

TEST_F(DispatcherTest, AHandleAlreadyLockedByTheHostIsLeftWithItsOwnLocks) {
    auto instance = PreparedInstance();
    ASSERT_NE(GlobalLock(instance->instanceHandle()), nullptr);
    ASSERT_NE(GlobalLock(instance->vectorHandle()), nullptr);
    EXPECT_EQ(Call(*instance, UDM_CALL_EVALUATE), UDM_OK);
    EXPECT_EQ(instance->LockCounts()[0], 1u);
    EXPECT_EQ(instance->LockCounts()[2], 1u);
    GlobalUnlock(instance->instanceHandle());
    GlobalUnlock(instance->vectorHandle());
}

#if defined(ROVESK_HAS_LOCK_FAULTS)
// Fails each lock that a call takes in turn, N = 1, 2, ... until a run takes
// all its locks: every failed run gives UDM_ERR_LOCK with all locks undone and
// nothing changed, and the count of runs tells how many locks the kind takes.
TEST_F(DispatcherTest, FailingEachLockInTurnUndoesEveryLockAndChangesNothing) {
    struct Case {
        int kind;
        unsigned locks;  // instance, solver, then the blocks the kind needs
    };
    const Case cases[] = {{UDM_CALL_DECLARE, 2},
                          {UDM_CALL_STAMP, 4},
                          {UDM_CALL_EVALUATE, 4},
                          {UDM_CALL_CHECK_BLOCKS, 4},
                          {UDM_CALL_HAS_OUTPUT, 2},
                          {UDM_CALL_GET_OUTPUT, 3},
                          {7, 2}};
    const double index = 1.0;
    for (const Case& c : cases) {
        unsigned failingRuns = 0;
        for (unsigned n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", lock " << n << " fails");
            ASSERT_LE(n, 16u) << "the call never completed";
            auto instance = PreparedInstance();
            const host::BlockContents before = instance->Contents();
            double result = -99.0;

            session.FailNthLockOfNextCall(n);
            const host::CallOutcome outcome = session.Call(*instance, c.kind, "F", &index, &result);
            EXPECT_TRUE(outcome.locksBalanced);
            const int code = outcome.code;
            const bool fired = outcome.lockFaultFired;

            if (!fired) {
                EXPECT_EQ(code, UDM_OK);
                break;
            }
            ++failingRuns;
            EXPECT_EQ(code, UDM_ERR_LOCK);
            EXPECT_TRUE(instance->Contents() == before) << "a block changed";
            EXPECT_EQ(result, -99.0);
        }
        EXPECT_EQ(failingRuns, c.locks) << "kind " << c.kind;
    }
}
#endif

}  // namespace
}  // namespace rovesk::test
