/*
 * Runs the setValue command against a simulated Notes window and checks both the reply and the
 * text the field ends up holding. A getAppState call comes first on each desktop, and the
 * elementIndex values used afterwards refer to the window's elements in the order they were added.
 * After a write the handler reads the value back, and the comparison decides between "verified"
 * and "unverified". The simulated fields are rigged to cover a changed value, a failed write and
 * an unreadable value, while other tests cover long texts, rejected parameters and passwords.
 */
#include "KeyboardTestDesktop.h"

#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

using nlohmann::json;
using platform::simulated::AXCall;
using platform::simulated::element;

// Elements 1 to 5 of the Notes window, in this order.
ActionTest valueDesktop() {
    auto shouting = textField("shouting", "");
    // Stores the upper-case form of whatever is written, so the write succeeds but the value read
    // back differs from the one asked for.
    shouting.transform("AXValue", platform::simulated::TextTransform::uppercase);
    auto failing = textField("failing", "");
    // Here the write itself fails, so setValue must end in an error and not in an "unverified"
    // record.
    failing.attributeDescription("AXValue").setStatus = platform::axstatus::cannotComplete;
    auto writeOnly = textField("writeOnly", "");
    // The write is accepted but the value can't be read, which leaves the handler nothing to
    // compare.
    writeOnly.attributeDescription("AXValue").readStatus = platform::axstatus::noValue;
    ActionTest test(keyboardDesktop({textField("field", "old"), shouting, failing, writeOnly,
                                     element("AXStaticText").named("label").value("Label")}));
    test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
    return test;
}

// Takes the value as JSON, so quotes, line feeds and non-ASCII text are escaped by dump(). A reply
// without "action" makes at() throw, which fails the test.
json setValue(ActionTest& test, int index, const json& value) {
    const json params = {{"app", "Notes"}, {"elementIndex", index}, {"value", value}, {"noScreenshot", true}};
    return test.run("setValue", params.dump()).at("action");
}

// The full action record of a write that went through. Tests compare it as a whole, so a missing,
// extra or changed member fails them, not just a wrong verification.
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
    // Upper-casing "straße" gives "STRASSE". The write still counts as carried out; the record
    // reports the mismatch and shows both texts.
    EXPECT_EQ(setValue(test, 2, "straße"), record({{"state", "unverified"},
                                                   {"reason", "value_mismatch"},
                                                   {"expected", "straße"},
                                                   {"actualPreview", "STRASSE"}}));
    EXPECT_EQ(setValue(test, 4, "kept?"), record({{"state", "unverified"},
                                                  {"reason", "provider_unavailable"},
                                                  {"expected", "kept?"},
                                                  {"actualPreview", nullptr}}));
    // All four writes went through the accessibility path, so no input event may show up in the
    // log.
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

// Counts matches that don't overlap, since each search resumes behind the previous match. `part`
// must not be empty: the search would then find the same position for ever.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(ValueHandlers, AValueOfAFewThousandCharactersComesBackWhole) {
    ActionTest test = valueDesktop();
    // 1999 letters and a line feed make exactly 2000 characters, the longest text shown without a
    // cut mark. The line feed must survive in both members of the record.
    const std::string value = std::string(1999, 'v') + "\n";
    EXPECT_EQ(setValue(test, 1, value)["verification"]["actualPreview"], value);
    EXPECT_EQ(setValue(test, 1, value)["verification"]["expected"], value);
}

// A document of 100 KB set in one go: the field holds all of it, the reply's
// tree shows it once, and the record shows only its start, marked as cut.
TEST(ValueHandlers, ADocumentIsShownOnceAndTheRecordHoldsAPreview) {
    // The second argument gives the field the focus, so the tree also describes it in its line
    // about the focused element.
    ActionTest test(keyboardDesktop({textField("field", "old")}, "field"));
    test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
    std::string document;
    int lines = 0;
    // Whole lines are added until the size reaches 100000 bytes, so the text ends just past that.
    // Afterwards `lines` is the number of lines and the last one carries `lines - 1`.
    for (; document.size() < 100000; ++lines) document += "line " + std::to_string(lines) + " é\n";
    const json params = {{"app", "Notes"}, {"elementIndex", 1}, {"value", document}, {"noScreenshot", true}};
    const json reply = test.run("setValue", params.dump());
    EXPECT_EQ(test.desktop().peekText("field"), document);

    const json& verification = reply["action"]["verification"];
    EXPECT_EQ(verification["state"], "verified");
    // "é" takes two bytes.
    const std::size_t characters = document.size() - static_cast<std::size_t>(lines);
    const std::string cutMark = "... [cut: " + std::to_string(characters - 2000) + " more characters]";
    for (const char* member : {"expected", "actualPreview"}) {
        SCOPED_TRACE(member);
        const std::string shown = verification[member];
        EXPECT_EQ(shown, core::SnapshotRenderingText::prefixCharacters(document, 2000) + cutMark);
    }

    const std::string tree = reply["snapshot"]["treeText"];
    const std::string lastLine = "line " + std::to_string(lines - 1) + " é";
    EXPECT_EQ(occurrences(tree, lastLine), 1u);
    EXPECT_EQ(occurrences(tree, "line 1 é"), 2u);
    EXPECT_NE(tree.find("The focused UI element is 1 text field (settable) field, Value: line 0 é line 1 é"),
              std::string::npos);
    // The tree's value is trimmed of the document's last line feed.
    EXPECT_NE(tree.find("... [cut: " + std::to_string(characters - 2001) + " more characters]."), std::string::npos);
    // 3000 bytes leave room for one preview and the surrounding tree text. A second full copy
    // would add some 100000 bytes and break the bound.
    EXPECT_LT(tree.size(), document.size() + 3000);
}

// The rows run in turn on one desktop. A number, a null and an absent value give the same error,
// and the failing field's write status turns up in the error text.
TEST(ValueHandlers, RefusedValuesAndElements) {
    ActionTest test = valueDesktop();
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
    // The label is refused before any write is attempted, and the rows with a bad value for
    // element 1 leave its text untouched.
    EXPECT_EQ(test.desktop().callCount(*test.desktop().element("label"), AXCall::setAttributeValue), 0u);
    EXPECT_EQ(test.desktop().peekText("field"), "old");
}

TEST(ValueHandlers, APasswordFieldIsSetAndVerifiedWithoutShowingIt) {
    ActionTest test(keyboardDesktop({passwordField("secret", "")}));
    test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
    // The state still tells that the password arrived, but both texts are null so that the reply
    // never repeats it.
    EXPECT_EQ(setValue(test, 1, "hunter2")["verification"],
              (json{{"state", "verified"}, {"property", "value"}, {"expected", nullptr}, {"actualPreview", nullptr}}));
    EXPECT_EQ(test.desktop().peekText("secret"), "hunter2");
}

} // namespace
} // namespace quillonix::testing
