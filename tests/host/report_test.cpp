// What udm-host writes of texts it does not control: a finding in JSON (what
// every command writes, and what validate reads back from its case groups),
// and the escaping of component texts in text and JSON reports.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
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

TEST(FindingJson, ReadingNeverThrowsOnJsonOfAnotherShape) {
    for (const char* text : {R"(1)", R"("rule")", R"([{"rule": "x"}])", R"({"rule": 5})",
                             R"({"rule": null, "seen": ["a"], "what": {"x": 1}})"}) {
        SCOPED_TRACE(text);
        const contract::Finding read = Json::parse(text).get<contract::Finding>();
        EXPECT_EQ(read.rule, "");
        EXPECT_EQ(read.seen, "");
    }
}

TEST(Printable, EscapesControlBytesAndBytesThatAreNotUtf8) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text, 1.5 kN", "plain text, 1.5 kN"},
        {"\\ stays", "\\ stays"},
        {"\xC2\xB5N, caf\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80",
         "\xC2\xB5N, caf\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80"},
        // Terminal control: escape sequences, carriage return, bell, delete.
        {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
        {"a\r\nb\tc\a\x7F", "a\\r\\nb\\tc\\x07\\x7F"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        // The C1 controls, valid UTF-8 though they are.
        {"\xC2\x85\xC2\x9B", "\\u0085\\u009B"},
        // Latin-1, overlong forms, surrogates, beyond U+10FFFF, cut sequences.
        {"caf\xE9", "caf\\xE9"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xE2\x82", "\\xE2\\x82"},
        {"\xE2\x82x", "\\xE2\\x82x"},
        {"\xFF\xFE", "\\xFF\\xFE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
    }
}

// The JSON library's own check of UTF-8 is the reference: a text needs
// escaping exactly when writing it strictly would throw, and once escaped it
// never does.
TEST(JsonEscaping, AgreesWithTheJsonLibraryOnWhatIsUtf8) {
    std::mt19937 random(20);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    auto judge = [](const std::string& text) {
        SCOPED_TRACE(Printable(text));
        Json json = text;
        bool throws = false;
        try {
            (void)json.dump();
        } catch (const Json::type_error&) {
            throws = true;
        }
        EXPECT_EQ(EscapeInvalidUtf8(json), throws);
        EXPECT_NO_THROW((void)json.dump());
    };
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            judge({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    for (int n = 0; n < 50000; ++n) {
        // Mostly bytes above 0x7F, where the sequences of three and four lie.
        std::string text(static_cast<std::size_t>(2 + n % 4), '\0');
        for (char& c : text) {
            c = static_cast<char>(n % 5 == 0 ? byte(random) : high(random));
        }
        text[0] = static_cast<char>(0xE0 + n % 0x15);
        judge(text);
    }
}

TEST(JsonEscaping, ADocumentSaysWhenItsTextsWereEscaped) {
    const Json texts{{"library", "/tmp/caf\xE9/x.so"},
                     {"entries", {{{"name", "F\xB5"}}, {{"name", "F"}}}},
                     {"clean", "caf\xC3\xA9"}};
    std::ostringstream written;
    WriteDocument(texts, written);
    const Json read = Json::parse(written.str());  // throws on bytes that are not UTF-8
    EXPECT_EQ(read["library"], "/tmp/caf\\xE9/x.so");
    EXPECT_EQ(read["entries"][0]["name"], "F\\xB5");
    EXPECT_EQ(read["clean"], "caf\xC3\xA9");
    EXPECT_TRUE(read.contains("escapedBytes"));

    std::ostringstream clean;
    WriteDocument({{"clean", "caf\xC3\xA9"}}, clean);
    EXPECT_FALSE(Json::parse(clean.str()).contains("escapedBytes"));
    std::ostringstream told;
    WriteDocument({{"clean", "x"}}, told, true);
    EXPECT_TRUE(Json::parse(told.str()).contains("escapedBytes"));
}

}  // namespace
}  // namespace rovesk::host
