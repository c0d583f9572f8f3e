// The identification entry points, UDMInit and the description records.
#include <array>
#include <cstring>

#include "tests/plugin/node_info_text.h"
#include "tests/plugin/plugin_fixture.h"

namespace rovesk::test {
namespace {

using EntryPointTest = PluginTest;

TEST_F(EntryPointTest, IdentifiesInterfaceVersionAndOptions) {
    EXPECT_EQ(session.library().getVersionNumber(), 2);
    EXPECT_EQ(session.library().udcModelOpt(), 9);
}

TEST_F(EntryPointTest, InitWritesExactlyTheFirstSixBytesOfTheHostRecord) {
    alignas(8) std::array<unsigned char, 32> record;
    record.fill(0xEE);
    // UDMInit is handed raw bytes instead of a real ModelInitInfo, so the buffer can run on past
    // the fields and show a stray write. The alignment makes the cast pointer fit for the record.
    ModelInitInfo* info = reinterpret_cast<ModelInitInfo*>(record.data());

    EXPECT_EQ(session.library().udmInit(&host::Host::OnMessage, &host::Host::OnQuery, info), 0);

    EXPECT_EQ(info->nodeCount, 2);
    EXPECT_EQ(info->instanceDataSize, 296);
    EXPECT_EQ(info->thirdWord, 0);
    // The three fields checked above fill bytes 0 to 5, so from byte 6 on the 0xEE fill must
    // survive.
    for (std::size_t i = 6; i < record.size(); ++i) {
        EXPECT_EQ(record[i], 0xEE) << "byte " << i;
    }
}

TEST_F(EntryPointTest, DescriptionRecordIsOneRecordOverwrittenByEachKnownIndex) {
    ListNodeInfo2Func list = session.library().listNodeInfo2;
    const NodeInfo* record = list(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(list(1), record);
    // The text is copied out because the calls share one record. Comparing pointers afterwards
    // could not show whether an unknown index had changed its contents.
    const std::string beforeUnknown = Render(record);
    EXPECT_EQ(list(3), nullptr);
    EXPECT_EQ(list(-1), nullptr);
    EXPECT_EQ(Render(record), beforeUnknown);

    EXPECT_EQ(list(2), record);
    EXPECT_STREQ(record->name, "F");
    EXPECT_EQ(record->kind, UDM_KIND_OUTPUT);
    EXPECT_STREQ(record->description, "Force [N] flowing into ground");
    EXPECT_STREQ(record->nature, "TRANSLATIONAL_V");  // left by the node before
}

}  // namespace
}  // namespace rovesk::test
