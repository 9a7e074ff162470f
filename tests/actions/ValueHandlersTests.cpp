/*
 * Tests the setValue action, which writes a string to an element chosen by index, reads the
 * element back and reports from that whether the write is verified. valueDesktop() builds elements
 * that react differently to a write and takes the snapshot that the indexes refer to, so it has to
 * run before any request. setValue() sends a request and returns the action part of the reply, and
 * record() wraps an expected verification in the fields that stay the same. Refusals and a
 * password field are covered as well.
 */
#include "KeyboardTestDesktop.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

using nlohmann::json;
using platform::simulated::AXCall;
using platform::simulated::element;

// Elements 1 to 5 of the Notes window, in this order.
ActionTest valueDesktop() {
    auto shouting = textField("shouting", "");
    shouting.transform("AXValue", platform::simulated::TextTransform::uppercase);
    auto failing = textField("failing", "");
    failing.attributeDescription("AXValue").setStatus = platform::axstatus::cannotComplete;
    auto writeOnly = textField("writeOnly", "");
    writeOnly.attributeDescription("AXValue").readStatus = platform::axstatus::noValue;
    // By index: 1 stores what it is given, 2 stores it in upper case, 3 fails the write, 4 accepts
    // the write but cannot be read, and 5 is not settable.
    ActionTest test(keyboardDesktop({textField("field", "old"), shouting, failing, writeOnly,
                                     element("AXStaticText").named("label").value("Label")}));
    test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
    return test;
}

json setValue(ActionTest& test, int index, const json& value) {
    // Built as JSON and dumped, so line breaks and quotes in the value are escaped.
    const json params = {{"app", "Notes"}, {"elementIndex", index}, {"value", value}, {"noScreenshot", true}};
    return test.run("setValue", params.dump()).at("action");
}

// Only the verification differs between successful writes; the rest is compared too, so a change
// of path or action name fails.
json record(const json& verification) {
    return {{"path", "accessibility"},
            {"actionName", "AXSetValue"},
            {"fallbackReason", nullptr},
            {"targetWindowId", notesWindow},
            {"verification", verification}};
}

TEST(ValueHandlers, TheValueReadBackDecidesTheVerification) {
    ActionTest test = valueDesktop();
    EXPECT_EQ(setValue(test, 1, "new"),
              record({{"state", "verified"}, {"property", "value"}, {"expected", "new"}, {"actualPreview", "new"}}));
    EXPECT_EQ(test.desktop().peekText("field"), "new");
    // An empty string is a value too.
    EXPECT_EQ(setValue(test, 1, "")["verification"]["state"], "verified");
    // Upper case turns "ß" into "SS", so the value read back differs in length as well as in case.
    // The write still counts as done and is reported, not refused.
    EXPECT_EQ(setValue(test, 2, "straße"), record({{"state", "unverified"},
                                                   {"reason", "value_mismatch"},
                                                   {"expected", "straße"},
                                                   {"actualPreview", "STRASSE"}}));
    // The write succeeded but the value cannot be read, so the result is unknown: unverified with
    // no preview, rather than an error.
    EXPECT_EQ(setValue(test, 4, "kept?"), record({{"state", "unverified"},
                                                  {"reason", "provider_unavailable"},
                                                  {"expected", "kept?"},
                                                  {"actualPreview", nullptr}}));
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

TEST(ValueHandlers, LongValuesComeBackWhole) {
    ActionTest test = valueDesktop();
    // 500 characters ending in a line break. TextInput::preview would cut this at 120 and turn the
    // break into a blank, so equality shows that setValue does not shorten its answer that way.
    const std::string value = std::string(499, 'v') + "\n";
    EXPECT_EQ(setValue(test, 1, value)["verification"]["actualPreview"], value);
}

TEST(ValueHandlers, RefusedValuesAndElements) {
    ActionTest test = valueDesktop();
    // Only a string counts as a value: a number, null and an absent key get the same error. The
    // last row passes on the status with which element 3 fails the write.
    const struct {
        std::string params;
        std::string error;
    } cases[] = {
        {R"({"app":"Notes","elementIndex":1,"value":42})", "invalid_argument: missing value"},
        {R"({"app":"Notes","elementIndex":1,"value":null})", "invalid_argument: missing value"},
        {R"({"app":"Notes","elementIndex":1})", "invalid_argument: missing value"},
        {R"({"app":"Notes","value":"x"})", "invalid_argument: missing elementIndex"},
        {R"({"app":"Notes","elementIndex":5,"value":"x"})", "value_not_settable: element 5 is not settable"},
        {R"({"app":"Notes","elementIndex":3,"value":"x"})",
         "accessibility_error: AXUIElementSetAttributeValue failed with -25204"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(test.errorOf("setValue", row.params), row.error) << row.params;
    }
    // The label was refused before a write was tried, and the malformed requests for element 1
    // left its text alone.
    EXPECT_EQ(test.desktop().callCount(*test.desktop().element("label"), AXCall::setAttributeValue), 0u);
    EXPECT_EQ(test.desktop().peekText("field"), "old");
}

TEST(ValueHandlers, APasswordFieldIsSetAndVerifiedWithoutShowingIt) {
    ActionTest test(keyboardDesktop({passwordField("secret", "")}));
    test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
    // The comparison still takes place, so the state is verified, but both texts are null to keep
    // the password out of the reply.
    EXPECT_EQ(setValue(test, 1, "hunter2")["verification"],
              (json{{"state", "verified"}, {"property", "value"}, {"expected", nullptr}, {"actualPreview", nullptr}}));
    EXPECT_EQ(test.desktop().peekText("secret"), "hunter2");
}

} // namespace
} // namespace quillonix::testing
