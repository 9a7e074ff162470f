#include "KeyboardTestDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillonix::testing {
namespace {

using platform::simulated::element;
using nlohmann::json;

constexpr std::uint64_t cmd = 0x100000;

// Builds the verification block of an accessibility edit. Passing nullptr for expected or preview
// gives a JSON null, which is what password fields must show.
json verified(const std::string& property, const json& expected, const json& preview) {
    return {{"state", "verified"}, {"property", property}, {"expected", expected}, {"actualPreview", preview}};
}

json actionOf(const json& reply) { return reply.at("action"); }

TEST(KeyboardHandlers, TypingIntoAFocusedFieldReplacesItsSelectionThroughAccessibility) {
    // The selection starts at 2 and is 3 long, so "cde" is replaced and "ab" and "fg" stay.
    ActionTest test(keyboardDesktop(
        {textField("field", "abcdefg").attribute("AXSelectedTextRange", platform::simulated::range(2, 3))}, "field"));
    const json reply = test.run("typeText", R"({"app":"Notes","text":"XY😀","noScreenshot":true})");
    EXPECT_EQ(actionOf(reply), (json{{"path", "accessibility"},
                                     {"actionName", "AXReplaceSelection"},
                                     {"fallbackReason", nullptr},
                                     {"targetWindowId", notesWindow},
                                     {"verification", verified("focusedText", "XY😀", "abXY😀fg")}}));
    EXPECT_EQ(test.desktop().peekText("field"), "abXY😀fg");
    // The caret sits after the insertion, counted in UTF-16 units.
    EXPECT_EQ(std::get<platform::AXRange>(*test.desktop().peekAttribute("field", "AXSelectedTextRange")),
              (platform::AXRange{6, 0}));
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

TEST(KeyboardHandlers, TypingWithoutAFocusedFieldSendsKeyEventsToTheFocusedWindow) {
    // The area refuses accessibility edits but takes keystrokes, as web
    // content often does.
    ActionTest test(keyboardDesktop({element("AXTextArea").named("area").value("").settable("AXValue", false)}, "area"));
    const json reply = test.run("typeText", R"({"app":"Notes","text":"é😀","noScreenshot":true})");
    EXPECT_EQ(actionOf(reply), (json{{"path", "synthetic"},
                                     {"actionName", "typeText"},
                                     {"fallbackReason", nullptr},
                                     {"targetWindowId", notesWindow},
                                     {"verification", verified("focusedText", "é😀", "é😀")}}));
    EXPECT_EQ(postedKeys(test.desktop()).size(), 6u);
    EXPECT_EQ(test.desktop().peekText("area"), "é😀");
}

json unverified(const std::string& reason, const json& expected = nullptr, const json& preview = nullptr) {
    return {{"state", "unverified"}, {"reason", reason}, {"expected", expected}, {"actualPreview", preview}};
}

constexpr std::uint16_t returnKey = 36;

std::size_t returnPresses(platform::simulated::SimulatedDesktop& desktop) {
    const std::vector<PostedKey> keys = postedKeys(desktop);
    return static_cast<std::size_t>(
        std::count_if(keys.begin(), keys.end(), [](const PostedKey& key) { return key.keyCode == returnKey && key.down; }));
}

// A line feed is Return in a one-line field and a line break in a text area;
// the text before it goes in through accessibility and is read back first.
TEST(KeyboardHandlers, ALineFeedPressesReturnInAOneLineField) {
    const struct {
        const char* name;
        platform::simulated::ElementDescription field;
        std::string text;
        std::string fieldAfter;
        std::size_t returns;
        json verification;
    } cases[] = {
        {"one line then Return", textField("field", ""), "calc 7+8\n", "calc 7+8", 1, unverified("synthetic_input")},
        {"Windows line ends press Return once", textField("field", ""), "a\r\n", "a", 1,
         unverified("synthetic_input")},
        // The simulated field ignores Return, so the second line lands after the first.
        {"text after Return is typed and checked", textField("field", ""), "a\nb", "ab", 1,
         verified("focusedText", "\nb", "ab")},
        {"a leading line feed", textField("field", "x"), "\n", "x", 1, unverified("synthetic_input")},
        {"a text area takes the line break as text", element("AXTextArea").named("field").value("").at(10, 10, 300, 90),
         "a\nb", "a\nb", 0, verified("focusedText", "a\nb", "a b")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ActionTest test(keyboardDesktop({each.field}, "field"));
        const json reply = test.run("typeText", json{{"app", "Notes"}, {"text", each.text}, {"noScreenshot", true}}.dump());
        EXPECT_EQ(test.desktop().peekText("field"), each.fieldAfter);
        EXPECT_EQ(returnPresses(test.desktop()), each.returns);
        EXPECT_EQ(actionOf(reply)["verification"], each.verification);
    }
}

TEST(KeyboardHandlers, AOneLineFieldThatChangesTheFirstLineIsNotSubmitted) {
    auto shouting = textField("field", "");
    shouting.transform("AXValue", platform::simulated::TextTransform::uppercase);
    ActionTest test(keyboardDesktop({shouting}, "field"));
    const json reply = test.run("typeText", R"({"app":"Notes","text":"go\n","noScreenshot":true})");
    EXPECT_EQ(actionOf(reply)["verification"], unverified("value_mismatch", "go", "GO"));
    EXPECT_EQ(returnPresses(test.desktop()), 0u);
}

TEST(KeyboardHandlers, KeysTheFieldNeverShowsAreAMismatch) {
    // Takes no accessibility edit and drops typed keys, as a field does
    // whose popup took the keys halfway through.
    auto dropping = element("AXTextField").named("field").value("/").settable("AXValue", false).at(10, 10, 300, 24);
    dropping.transform("AXValue", platform::simulated::TextTransform::reject);
    ActionTest test(keyboardDesktop({dropping}, "field"));
    const json reply = test.run("typeText", R"({"app":"Notes","text":"home/user/file.txt","noScreenshot":true})");
    EXPECT_EQ(actionOf(reply)["path"], "synthetic");
    EXPECT_EQ(actionOf(reply)["verification"], unverified("value_mismatch", "home/user/file.txt", "/"));
    // Keys typed where no value can be read are only what they are.
    ActionTest label(keyboardDesktop({element("AXStaticText").named("label")}, "label"));
    const json typed = label.run("typeText", R"({"app":"Notes","text":"hi","noScreenshot":true})");
    EXPECT_EQ(actionOf(typed)["verification"], unverified("synthetic_input"));
}

TEST(KeyboardHandlers, SyntheticKeysNeedTheTargetWindowFocused) {
    ActionTest test(keyboardDesktop({element("AXStaticText").value("Label")}));
    test.desktop().setFrontmost(otherPid);
    const std::string notFocused =
        "window_not_focused: keyboard input requires the target Notes window to be focused; retry with "
        "--restore-window or use set-value for editable elements";
    // The three requests share one focus rule and one message, and none of them posts a key before
    // failing.
    EXPECT_EQ(test.errorOf("pressKey", R"({"app":"Notes","key":"return"})"), notFocused);
    EXPECT_EQ(test.errorOf("typeText", R"({"app":"Notes","text":"hi"})"), notFocused);
    EXPECT_EQ(test.errorOf("hotkey", R"({"app":"Notes","key":"cmd+a"})"), notFocused);
    EXPECT_TRUE(test.desktop().eventLog().empty());

    // Bringing the window forward while the snapshot is taken lets the keys through.
    const json reply = test.run("pressKey", R"({"app":"Notes","key":"cmd+shift+t","restoreWindow":true,"noScreenshot":true})");
    EXPECT_EQ(actionOf(reply)["actionName"], "pressKey");
    // Two modifiers and the letter, each pressed and released.
    EXPECT_EQ(postedKeys(test.desktop()).size(), 6u);
}

TEST(KeyboardHandlers, PressKeyReportsBadKeysAfterTheFocusCheck) {
    ActionTest test(keyboardDesktop({element("AXStaticText").value("Label")}));
    EXPECT_EQ(test.errorOf("pressKey", R"({"app":"Notes","key":"F13"})"), "invalid_argument: unsupported key 'F13'");
    EXPECT_EQ(test.errorOf("pressKey", R"({"app":"Notes","key":"ctrl"})"), "invalid_argument: unsupported key 'ctrl'");
    EXPECT_EQ(test.errorOf("pressKey", R"({"app":"Notes"})"), "invalid_argument: missing key");
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

TEST(KeyboardHandlers, SelectAllShortcutsSelectTheFocusedFieldThroughAccessibility) {
    // Dashes, blanks, letter case, an extra shift and the cmdorctrl alias are all accepted as the
    // same select-all request.
    for (const std::string key : {"cmd-a", "Cmd+A", " command + a ", "shift+cmdorctrl+a"}) {
        ActionTest test(keyboardDesktop({textField("field", "hello\nworld")}, "field"));
        const json reply = test.run("hotkey", json{{"app", "Notes"}, {"key", key}, {"noScreenshot", true}}.dump());
        // The preview shows the line break as a blank, while the selected range still counts it: 5
        // + 1 + 5 = 11.
        EXPECT_EQ(actionOf(reply), (json{{"path", "accessibility"},
                                         {"actionName", "AXSelectAll"},
                                         {"fallbackReason", nullptr},
                                         {"targetWindowId", notesWindow},
                                         {"verification", verified("selection", nullptr, "hello world")}}))
            << key;
        EXPECT_EQ(std::get<platform::AXRange>(*test.desktop().peekAttribute("field", "AXSelectedTextRange")),
                  (platform::AXRange{0, 11}));
        EXPECT_TRUE(test.desktop().eventLog().empty()) << key;
    }
}

TEST(KeyboardHandlers, SelectAllOfALongFieldShowsAShortenedPreview) {
    ActionTest test(keyboardDesktop({textField("field", std::string(300, 'x'))}, "field"));
    const json reply = test.run("hotkey", R"({"app":"Notes","key":"Cmd+A","noScreenshot":true})");
    // 300 characters are cut to 120, and the dots are added on top of those.
    EXPECT_EQ(actionOf(reply)["verification"]["actualPreview"], std::string(120, 'x') + "...");
}

TEST(KeyboardHandlers, HotkeysThatAccessibilityCannotServeArePressedAsTyped) {
    auto unreadable = textField("field", "hello");
    // With its value unreadable the field cannot serve select-all, so the request falls back to
    // pressing keys, where names are read more strictly.
    unreadable.attributeDescription("AXValue").readStatus = platform::axstatus::cannotComplete;
    ActionTest test(keyboardDesktop({unreadable}, "field"));
    // Without the shortcut's blank and dash tolerance, "cmd-a" names no key.
    EXPECT_EQ(test.errorOf("hotkey", R"({"app":"Notes","key":"cmd-a"})"), "invalid_argument: unsupported key 'cmd-a'");
    EXPECT_TRUE(test.desktop().eventLog().empty());

    ActionTest plain(keyboardDesktop({textField("field", "hello")}, "field"));
    // "super" presses command, but is no select-all request.
    const json reply = plain.run("hotkey", R"({"app":"Notes","key":"super+a","noScreenshot":true})");
    EXPECT_EQ(actionOf(reply)["actionName"], "hotkey");
    EXPECT_EQ(actionOf(reply)["path"], "synthetic");
    // Command is held around the letter. Its own release carries no flag, because by then the
    // modifier is up.
    EXPECT_EQ(postedKeys(plain.desktop()),
              (std::vector<PostedKey>{{55, true, cmd}, {0, true, cmd}, {0, false, cmd}, {55, false, 0}}));
}

TEST(KeyboardHandlers, PasswordFieldsAreEditedButNeverShown) {
    ActionTest test(keyboardDesktop({passwordField("secret", "hunter2")}, "secret"));
    const json typed = test.run("typeText", R"({"app":"Notes","text":"!","noScreenshot":true})");
    // The edit still counts as verified, but neither the typed text nor the resulting value is
    // given back.
    EXPECT_EQ(actionOf(typed)["verification"], verified("focusedText", nullptr, nullptr));
    EXPECT_EQ(test.desktop().peekText("secret"), "hunter2!");

    const json selected = test.run("hotkey", R"({"app":"Notes","key":"cmd+a","noScreenshot":true})");
    EXPECT_EQ(actionOf(selected)["verification"], verified("selection", nullptr, nullptr));
    // Searches the whole reply, so the password would be noticed in a field other than the
    // verification too.
    EXPECT_EQ(selected.dump().find("hunter2"), std::string::npos);
}

} // namespace
} // namespace quillonix::testing
