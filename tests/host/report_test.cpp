// A finding in JSON: what every command writes, and what validate reads back
// from the lines of its case groups.
#include <gtest/gtest.h>

#include <string>

#include "host/report.h"

namespace rovesk::host {
namespace {

TEST(FindingJson, EveryTextGoesUnderItsNameAndComesBackAsWritten) {
    const struct {
        contract::Finding finding;
        const char* json;
    } cases[] = {
        // A case group's finding: every text distinct, so that two swapped
        // on either side show.
        {{.rule = "stamp-entry-outside",
          .call = "call kind 2",
          .instance = "validate1",
          .subject = "entry 0",
          .what = "puts entry 0 outside",
          .expected = "row and column in 0 to 2",
          .seen = "row 5, \"quoted\"",
          .caseName = "stamp"},
         R"j({"rule":"stamp-entry-outside","call":"call kind 2","instance":"validate1",)j"
         R"j("subject":"entry 0","what":"puts entry 0 outside",)j"
         R"j("expected":"row and column in 0 to 2","seen":"row 5, \"quoted\"","case":"stamp",)j"
         R"j("text":"call kind 2 on 'validate1': puts entry 0 outside )j"
         R"j((expected row and column in 0 to 2; seen row 5, \"quoted\")"})j"},
        // The library's own call outside validate: no instance, and no
        // "case" at all.
        {{.rule = "version",
          .call = "GetVersionNumber",
          .subject = "interface version",
          .what = "reports an interface version the host does not speak",
          .expected = "2",
          .seen = "3"},
         R"j({"rule":"version","call":"GetVersionNumber","instance":"",)j"
         R"j("subject":"interface version",)j"
         R"j("what":"reports an interface version the host does not speak",)j"
         R"j("expected":"2","seen":"3",)j"
         R"j("text":"GetVersionNumber: reports an interface version the host does not speak )j"
         R"j((expected 2; seen 3)"})j"},
    };
    for (const auto& c : cases) {
        const std::string written = Json(c.finding).dump();
        EXPECT_EQ(written, c.json);
        // Every text is in the document, so writing what was read shows
        // any text lost or misplaced on the way back.
        const contract::Finding read = Json::parse(written).get<contract::Finding>();
        EXPECT_EQ(Json(read).dump(), written);
    }
}

TEST(FindingJson, ReadingTakesAMissingTextAsEmpty) {
    const contract::Finding read =
        Json::parse(R"({"rule":"crash","seen":"killed by signal 11"})").get<contract::Finding>();
    EXPECT_EQ(read.rule, "crash");
    EXPECT_EQ(read.seen, "killed by signal 11");
    EXPECT_EQ(read.call, "");
    EXPECT_EQ(read.instance, "");
    EXPECT_EQ(read.caseName, "");
}

}  // namespace
}  // namespace rovesk::host
