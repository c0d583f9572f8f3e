// The template's damper reads its damping from text 1, which the host gives
// each instance of its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/reference_host.h"

namespace rovesk::test {
namespace {

using host::InstanceTexts;

constexpr std::size_t kDampingEntry = 2;  // row 2, column 0: +c

// Declares and stamps the instance; returns the damping the stamp wrote.
double Stamp(host::Session& session, host::Instance& instance) {
    EXPECT_EQ(session.Call(instance, UDM_CALL_DECLARE).code, UDM_OK);
    EXPECT_EQ(session.Call(instance, UDM_CALL_STAMP).code, UDM_OK);
    return instance.ReadEntry(kDampingEntry).value;
}

TEST(TemplateDamper, TakesItsDampingFromText1OrSaysWhyNot) {
    const struct {
        std::optional<std::string> text1;
        double damping;
        const char* message;  // empty: none
    } cases[] = {
        {"2.5k", 2500.0, ""},
        {"0", 0.0, ""},
        {"4,5e-1", 0.45, ""},
        {std::nullopt, 1.0, "Orvane1 - d1 : No damping (text 1) from the host: using 1 N s/m"},
        {"abc", 1.0, "Orvane1 - d1 : Damping (text 1) 'abc' is no number >= 0: using 1 N s/m"},
        {"-3", 1.0, "Orvane1 - d1 : Damping (text 1) '-3' is no number >= 0: using 1 N s/m"},
        {"", 1.0, "Orvane1 - d1 : Damping (text 1) '' is no number >= 0: using 1 N s/m"},
    };
    for (const auto& c : cases) {
        const std::string what = c.text1.value_or("(no text 1)");
        host::Session session(TEMPLATE_LIBRARY_PATH);
        session.SetTexts({c.text1, "9", "9"});  // texts 2 and 3 are not the damping
        auto instance = session.NewInstance("d1");
        EXPECT_DOUBLE_EQ(Stamp(session, *instance), c.damping) << what;
        const host::MessageStore& messages = session.host().messages;
        if (*c.message == '\0') {
            EXPECT_TRUE(messages.empty()) << what;
        } else {
            ASSERT_EQ(messages.size(), 1u) << what;
            EXPECT_EQ(messages.front().severity, 3) << what;
            EXPECT_EQ(messages.front().text, c.message) << what;
        }
    }
}

// Each instance reads its own text, whichever instance the host made last.
TEST(TemplateDamper, EveryInstanceReadsItsOwnText) {
    host::Session session(TEMPLATE_LIBRARY_PATH);
    auto first = session.NewInstance("d1");
    auto second = session.NewInstance("d2");
    first->SetTexts({"1k", std::nullopt, std::nullopt});
    second->SetTexts({"2k", std::nullopt, std::nullopt});
    EXPECT_DOUBLE_EQ(Stamp(session, *second), 2000.0);
    EXPECT_DOUBLE_EQ(Stamp(session, *first), 1000.0);
    EXPECT_TRUE(session.host().messages.empty());
}

}  // namespace
}  // namespace rovesk::test
