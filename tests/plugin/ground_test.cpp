// The ground's bodies and messages, as a host sees them.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/plugin/plugin_fixture.h"

namespace rovesk::test {
namespace {

using host::Entry;
using host::NameQuery;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compared character for character, line breaks included. The 4 is the number of entries a stamp
// writes, and the 5 is the count planted with SetDeclaredEntries.
const std::string kMismatchText =
    "Orvane1 - ground1 : Jacobi matrix index error: \nEnsure that #entries = highest row/column "
    "index ! \nTotal index count = 4, #entries = 5 !";

// Each test starts with its own instance, and tests that loop over cases replace it. The setters
// read the whole block, change one field and write it back, so the other fields keep their values.
class GroundTest : public PluginTest {
  protected:
    std::unique_ptr<host::Instance> instance = NewInstance("ground1");

    // Call this after DECLARE, which sets the count to 4 and would overwrite the planted value,
    // and before the STAMP that compares it.
    void SetDeclaredEntries(std::uint16_t count) {
        SolverData solver = instance->ReadSolver();
        solver.jacobianEntryCount = count;
        instance->WriteSolver(solver);
    }
    void SetName(const char* name) {
        InstanceData data = instance->ReadInstanceData<InstanceData>();
        // strncpy fills the rest of the field with zeros. It adds no terminator to a name that
        // fills the field, so keep the names given here shorter.
        std::strncpy(data.instanceName, name, sizeof data.instanceName);
        instance->WriteInstanceData(data);
    }
    // Starts the result at -99.0, so a call that writes nothing can be told from one that writes
    // 0.0. The result code is handed back only if asked for.
    double Output(double number, int* code = nullptr) {
        double result = -99.0;
        const int c = Call(*instance, UDM_CALL_GET_OUTPUT, nullptr, &number, &result);
        if (code != nullptr) {
            *code = c;
        }
        return result;
    }
};

TEST_F(GroundTest, DeclareResetsTheForceAndWritesOnlyTheCounts) {
    InstanceData data = instance->ReadInstanceData<InstanceData>();
    data.force = 3.5;
    instance->WriteInstanceData(data);
    SolverData before = instance->ReadSolver();

    ASSERT_EQ(Call(*instance, UDM_CALL_DECLARE), UDM_OK);

    EXPECT_EQ(instance->ReadInstanceData<InstanceData>().force, 0.0);
    // The expected record is the earlier one with three counts replaced. Comparing all its bytes
    // also catches a write to any other field.
    SolverData expected = before;
    expected.extraVariableCount = 1;
    expected.jacobianEntryCount = 4;
    expected.thirdCount = 0;
    const SolverData after = instance->ReadSolver();
    EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
}

TEST_F(GroundTest, StampAfterDeclareWritesTheFourEntriesAndTheNameWithoutMessages) {
    ASSERT_EQ(Call(*instance, UDM_CALL_DECLARE), UDM_OK);
    ASSERT_EQ(Call(*instance, UDM_CALL_STAMP), UDM_OK);

    // Two nodes and one extra variable give indices 0 to 2. The extra variable couples with +1 to
    // node 0 and -1 to node 1, each value appearing once in column 2 and once mirrored in row 2.
    const Entry expected[] = {{0, 2, 1.0}, {2, 0, 1.0}, {1, 2, -1.0}, {2, 1, -1.0}};
    for (std::size_t k = 0; k < 4; ++k) {
        const Entry entry = instance->ReadEntry(k);
        EXPECT_EQ(entry.row, expected[k].row) << "entry " << k;
        EXPECT_EQ(entry.column, expected[k].column) << "entry " << k;
        EXPECT_EQ(entry.value, expected[k].value) << "entry " << k;
    }
    // A fifth entry would show up here, as a fresh instance holds zeros past the four that are
    // written.
    const Entry untouched = instance->ReadEntry(4);
    EXPECT_EQ(untouched.row, 0);
    EXPECT_EQ(untouched.value, 0.0);

    const InstanceData data = instance->ReadInstanceData<InstanceData>();
    EXPECT_STREQ(data.instanceName, "ground1");
    EXPECT_EQ(data.firstEntryIndex, 0);
    EXPECT_EQ(data.entryCount, 4);
    EXPECT_EQ(data.entriesWritten, 4);
    EXPECT_TRUE(host.messages.empty());
    // Q stands for a name query and M for a message, so the stamp asked once and reported nothing.
    EXPECT_EQ(host.callOrder, "Q");
}

TEST_F(GroundTest, StampQueriesTheNameWithTheInstanceHandleBytesAndItsFieldSize) {
    struct Seen {
        std::uint64_t argument;
        double selector;
        std::int64_t size;
        int request;
    };
    // Static because the recorder must convert to a plain function pointer. Such a lambda can
    // capture nothing, but it can still reach static storage.
    static Seen seen;
    const QueryFunc recorder = [](int request, char*, QueryArgs* args, std::int64_t size) {
        seen = {args->argument, args->selector, size, request};
        return 0;
    };
    // Replaces the callbacks stored by the fixture, so it has to come before the stamp. The init
    // record may be null.
    session.library().udmInit(&host::Host::OnMessage, recorder, nullptr);
    ASSERT_EQ(Call(*instance, UDM_CALL_STAMP), UDM_OK);

    std::uint64_t handleBytes;
    const MemHandle handle = instance->instanceHandle();
    // The query argument carries the handle value itself, not a pointer to the locked block, so
    // the handle's bytes are compared as one 64-bit number.
    std::memcpy(&handleBytes, &handle, sizeof handleBytes);
    EXPECT_EQ(seen.request, UDM_QUERY_TEXT);
    EXPECT_EQ(seen.selector, UDM_SELECT_INSTANCE_NAME);
    EXPECT_EQ(seen.argument, handleBytes);
    EXPECT_EQ(seen.size, 260);
}

TEST_F(GroundTest, StampReportsFailuresInOrderAndStillWritesTheEntries) {
    struct Case {
        const char* what;
        NameQuery query;
        std::uint16_t declared;
        std::string order;
        std::vector<host::Message> messages;
    };
    // The name query comes before the count check, so with both failing the severity 2 message
    // precedes the severity 3 one. Neither failure changes the result code.
    const Case cases[] = {
        {"entry count differs", NameQuery::kAnswer, 5, "QM", {{3, kMismatchText}}},
        {"query fails",
         NameQuery::kFail,
         4,
         "QM",
         {{2, "Orvane1 - stale : Error retrieving model instance name !"}}},
        {"both",
         NameQuery::kFail,
         5,
         "QMM",
         {{2, "Orvane1 - stale : Error retrieving model instance name !"},
          {3,
           "Orvane1 - stale : Jacobi matrix index error: \nEnsure that #entries = highest "
           "row/column index ! \nTotal index count = 4, #entries = 5 !"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        instance = NewInstance("ground1");
        // The host outlives each case while the instance is new, so its records are emptied by
        // hand.
        host.messages.clear();
        host.callOrder.clear();
        host.nameQuery = c.query;
        // Planted to show where the message text gets its name. An answered query replaces it with
        // "ground1", while a failed one leaves "stale" in the field.
        SetName("stale");
        Call(*instance, UDM_CALL_DECLARE);
        SetDeclaredEntries(c.declared);

        EXPECT_EQ(Call(*instance, UDM_CALL_STAMP), UDM_OK);

        EXPECT_EQ(host.callOrder, c.order);
        ASSERT_EQ(host.messages.size(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(host.messages[i].severity, c.messages[i].severity);
            EXPECT_EQ(host.messages[i].text, c.messages[i].text);
        }
        // Entry 3 is the last one written, so its column shows that the stamp ran to its end
        // despite the reports.
        EXPECT_EQ(instance->ReadEntry(3).column, 1);
        EXPECT_EQ(instance->ReadInstanceData<InstanceData>().entriesWritten, 4);
    }
}

// The InstanceData block is exactly its declared size, so a read beyond the
// name field is a read beyond the block (and a sanitizer report).
TEST_F(GroundTest, LongAndUnterminatedNamesAreCutToAMessageOf255Characters) {
    const struct {
        NameQuery query;
        char fill;
        int severity;
    } cases[] = {{NameQuery::kLongName, 'n', 3}, {NameQuery::kUnterminated, 'u', 2}};
    for (const auto& c : cases) {
        instance = NewInstance("ground1");
        host.messages.clear();
        host.nameQuery = c.query;
        Call(*instance, UDM_CALL_DECLARE);
        // The long name is retrieved without an error, so only a count mismatch makes the stamp
        // send a message containing it. The unterminated name is reported first as a failed query,
        // with severity 2.
        SetDeclaredEntries(5);

        EXPECT_EQ(Call(*instance, UDM_CALL_STAMP), UDM_OK);

        ASSERT_FALSE(host.messages.empty());
        const std::string& text = host.messages.front().text;
        EXPECT_EQ(host.messages.front().severity, c.severity);
        // The prefix takes 10 characters, so 245 characters of the name fill the message to 255
        // and the text after the name is cut off entirely.
        EXPECT_EQ(text, "Orvane1 - " + std::string(245, c.fill));
    }
}

TEST_F(GroundTest, StampWithoutCallbacksWritesTheEntriesAndCallsNothing) {
    session.library().udmInit(nullptr, nullptr, nullptr);
    Call(*instance, UDM_CALL_DECLARE);
    // Creates a mismatch that would be reported if a message callback were set.
    SetDeclaredEntries(5);
    EXPECT_EQ(Call(*instance, UDM_CALL_STAMP), UDM_OK);
    EXPECT_EQ(instance->ReadEntry(0).column, 2);
    EXPECT_EQ(instance->ReadInstanceData<InstanceData>().entriesWritten, 4);
    EXPECT_TRUE(host.callOrder.empty());
}

TEST_F(GroundTest, StampWithoutAQueryFuncReportsTheNameAsNotRetrieved) {
    // Without a query function the stamp takes the same path as after a failed query: the old name
    // stays and is used in the message. The count still matches, so this is the only message.
    session.library().udmInit(&host::Host::OnMessage, nullptr, nullptr);
    SetName("stale");
    Call(*instance, UDM_CALL_DECLARE);
    EXPECT_EQ(Call(*instance, UDM_CALL_STAMP), UDM_OK);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].severity, 2);
    EXPECT_EQ(host.messages[0].text, "Orvane1 - stale : Error retrieving model instance name !");
    EXPECT_EQ(instance->ReadInstanceData<InstanceData>().entriesWritten, 4);
}

TEST_F(GroundTest, EvaluateTakesTheForceAndZeroesOnlyTheRightHandSide) {
    // NaN in all 24 slots makes a stray write visible and would spoil a force computed from any
    // slot but the one set below.
    for (std::size_t vector = 0; vector < 8; ++vector) {
        for (std::size_t slot = 0; slot < 3; ++slot) {
            instance->SetVectorSlot(vector, slot, kNaN);
        }
    }
    instance->SetVectorSlot(1, 2, 12.5);
    const Entry before = instance->ReadEntry(0);

    ASSERT_EQ(Call(*instance, UDM_CALL_EVALUATE), UDM_OK);

    EXPECT_EQ(instance->ReadInstanceData<InstanceData>().force, 12.5);
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const double rhs = instance->VectorSlot(7, slot);
        // Negative zero compares equal to 0.0, so the sign bit is checked as well.
        EXPECT_TRUE(rhs == 0.0 && !std::signbit(rhs)) << "slot " << slot;
        for (std::size_t vector = 0; vector < 7; ++vector) {
            // NaN is unequal even to itself, hence isnan. Vector 1 is exempt because its slot 2
            // was given 12.5.
            EXPECT_TRUE(std::isnan(instance->VectorSlot(vector, slot)) || vector == 1);
        }
    }
    EXPECT_EQ(instance->ReadEntry(0).column, before.column);
    EXPECT_EQ(Output(1.0), 12.5);
    Call(*instance, UDM_CALL_DECLARE);
    // The output comes from the force stored in the instance, not from the vector. DECLARE resets
    // that force, so the output drops to 0.0 until the next EVALUATE.
    EXPECT_EQ(Output(1.0), 0.0);
}

TEST_F(GroundTest, HasOutputKnowsExactlyTheNameF) {
    const struct {
        const char* name;
        double expected;
    } cases[] = {{"F", 1.0}, {"f", 0.0}, {"F ", 0.0}, {"FF", 0.0}, {"", 0.0}, {"GND", 0.0}};
    // The match is on case and full length. An unknown name is no error: the call returns UDM_OK
    // and writes 0.0.
    for (const auto& c : cases) {
        double result = -99.0;
        EXPECT_EQ(Call(*instance, UDM_CALL_HAS_OUTPUT, c.name, nullptr, &result), UDM_OK);
        EXPECT_EQ(result, c.expected) << "'" << c.name << "'";
    }
}

TEST_F(GroundTest, GetOutputReadsTheForceByTheLow16BitsOfTheTruncatedNumber) {
    instance->SetVectorSlot(1, 2, 12.5);
    ASSERT_EQ(Call(*instance, UDM_CALL_EVALUATE), UDM_OK);
    // The fraction is dropped first, then the low 16 bits pick the output: 1.9 becomes 1, and
    // 65537 is 0x10001, which also gives 1. Number 2 is accepted but reads 0.0. NaN and values
    // outside the signed 32-bit range are refused, so 4294967297 does not read the force although
    // its own low bits are 1.
    const struct {
        double number;
        double expected;
        int code;
    } cases[] = {
        {1.0, 12.5, UDM_OK},
        {1.9, 12.5, UDM_OK},
        {2.0, 0.0, UDM_OK},
        {2.99, 0.0, UDM_OK},
        {0.0, 0.0, UDM_ERR_OUTPUT_INDEX},
        {0.99, 0.0, UDM_ERR_OUTPUT_INDEX},
        {3.0, 0.0, UDM_ERR_OUTPUT_INDEX},
        {-1.0, 0.0, UDM_ERR_OUTPUT_INDEX},
        {65537.0, 12.5, UDM_OK},
        {-65535.0, 12.5, UDM_OK},  // 0xFFFF0001: low bits 1
        {kNaN, 0.0, UDM_ERR_OUTPUT_INDEX},
        {kInf, 0.0, UDM_ERR_OUTPUT_INDEX},
        {-kInf, 0.0, UDM_ERR_OUTPUT_INDEX},
        {1e300, 0.0, UDM_ERR_OUTPUT_INDEX},
        {4294967297.0, 0.0, UDM_ERR_OUTPUT_INDEX},  // beyond 32 bits: number 0
        {2147483647.0, 0.0, UDM_ERR_OUTPUT_INDEX},  // 0x7FFFFFFF: low bits 0xFFFF
    };
    for (const auto& c : cases) {
        int code = -1;
        // A refused number still overwrites the result with 0.0, so the -99.0 set in Output never
        // comes back here.
        EXPECT_EQ(Output(c.number, &code), c.expected) << c.number;
        EXPECT_EQ(code, c.code) << c.number;
    }
}

// Each call needs the result pointer and its own input: the name for HAS_OUTPUT, the number for
// GET_OUTPUT. Unlike a refused number, a missing pointer leaves the result untouched.
TEST_F(GroundTest, OutputCallsWithNullPointersWriteNothingAndSayNoHandle) {
    const double number = 1.0;
    double result = -99.0;
    EXPECT_EQ(Call(*instance, UDM_CALL_HAS_OUTPUT, nullptr, nullptr, &result), UDM_ERR_NO_HANDLE);
    EXPECT_EQ(Call(*instance, UDM_CALL_HAS_OUTPUT, "F", nullptr, nullptr), UDM_ERR_NO_HANDLE);
    EXPECT_EQ(Call(*instance, UDM_CALL_GET_OUTPUT, nullptr, nullptr, &result), UDM_ERR_NO_HANDLE);
    EXPECT_EQ(Call(*instance, UDM_CALL_GET_OUTPUT, nullptr, &number, nullptr), UDM_ERR_NO_HANDLE);
    EXPECT_EQ(result, -99.0);
}

// The host chooses the offsets; odd ones must work as well as aligned ones.
TEST_F(GroundTest, BlocksAtOddOffsetsAreReadAndWrittenExactly) {
    host::BlockLayout odd;
    // All offsets are odd, so no double in these vectors is aligned within the block. Neighbours
    // lie at least 26 bytes apart, enough for three 8-byte slots without overlap.
    odd.vectorOffsets = {3, 29, 57, 83, 111, 137, 163, 191};
    odd.columnIndexOffset = 1;
    odd.rowIndexOffset = 35;
    odd.valueOffset = 69;
    instance = NewInstance("odd", odd);
    Call(*instance, UDM_CALL_DECLARE);
    ASSERT_EQ(Call(*instance, UDM_CALL_STAMP), UDM_OK);
    // Entry 2 has different row and column numbers, so mixing up the two index arrays would show.
    // Being past the first entry, it also tests the step from one entry to the next.
    EXPECT_EQ(instance->ReadEntry(2).row, 1);
    EXPECT_EQ(instance->ReadEntry(2).column, 2);
    EXPECT_EQ(instance->ReadEntry(2).value, -1.0);
    instance->SetVectorSlot(1, 2, -4.75);
    // A nonzero start value makes the zeroing of the right-hand side visible.
    instance->SetVectorSlot(7, 1, 9.0);
    ASSERT_EQ(Call(*instance, UDM_CALL_EVALUATE), UDM_OK);
    EXPECT_EQ(instance->VectorSlot(7, 1), 0.0);
    EXPECT_EQ(Output(1.0), -4.75);
}

}  // namespace
}  // namespace rovesk::test
