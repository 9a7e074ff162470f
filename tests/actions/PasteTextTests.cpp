/*
 * Runs the pasteText action against a simulated desktop and checks the reply or error, the posted
 * key events and the clipboard contents, as each case needs. A test seeds the clipboard in the
 * desktop description, hands that to an ActionTest, runs the action and then reads the outcome
 * from test.desktop(). The focused element decides the route: a settable text field is edited
 * through accessibility, while a text area that refuses edits gets the text through the clipboard
 * and command+V. On the clipboard route the earlier contents must be back afterwards, whether the
 * paste worked or not.
 */
#include "KeyboardTestDesktop.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

using nlohmann::json;
using platform::PasteboardEntry;
using platform::PasteboardItem;
using platform::simulated::element;

// Flag carried by the events while command is held. The release of command itself carries 0, as
// the last entry of commandV shows.
constexpr std::uint64_t cmd = 0x100000;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Two items, one with a type whose data cannot be read, and bytes that are
// no text at all.
std::vector<PasteboardItem> userClipboard() {
    return {PasteboardItem{{PasteboardEntry{platform::pasteboardTypeString, bytes("before")},
                            PasteboardEntry{"public.html", bytes("<b>before</b>")},
                            PasteboardEntry{"com.example.promised", std::nullopt}}},
            PasteboardItem{{PasteboardEntry{"com.example.private", std::vector<std::uint8_t>{0, 1, 2, 0xFF}}}}};
}

// Gives the clipboard expected after a save and restore. Only entries without data go, and an item
// stays even when it loses some: the first item of userClipboard() shrinks from three entries to
// two, the second is unchanged.
std::vector<PasteboardItem> readableOnly(std::vector<PasteboardItem> items) {
    for (auto& item : items) {
        std::erase_if(item.entries, [](const PasteboardEntry& entry) { return !entry.data; });
    }
    return items;
}

// The focused text area refuses accessibility edits but takes keystrokes.
ActionTest keystrokeOnlyDesktop(std::vector<PasteboardItem> pasteboard,
                                platform::simulated::EventFailureDescription failures = {}) {
    auto description =
        keyboardDesktop({element("AXTextArea").named("area").value("").settable("AXValue", false)}, "area");
    // Both have to be in the description before it is moved into the ActionTest.
    description.pasteboard = std::move(pasteboard);
    description.eventFailures = std::move(failures);
    return ActionTest(std::move(description));
}

// Command goes down, V goes down and up under it, and command comes up last. The character unit
// stays 0 throughout, so the events carry key codes and flags but no text.
const std::vector<PostedKey> commandV = {{55, true, cmd}, {9, true, cmd}, {9, false, cmd}, {55, false, 0}};

TEST(PasteText, AFocusedFieldGetsTheTextThroughAccessibilityAndTheClipboardIsUntouched) {
    auto description = keyboardDesktop({textField("field", "ab")}, "field");
    description.pasteboard = userClipboard();
    ActionTest test(std::move(description));
    const json reply = test.run("pasteText", R"({"app":"Notes","text":"cd","noScreenshot":true})");
    EXPECT_EQ(reply["action"]["actionName"], "AXReplaceSelection");
    EXPECT_EQ(reply["action"]["verification"]["actualPreview"], "abcd");
    // Compared with the full list, the entry without data included. A save and restore would have
    // lost that entry, so equality shows that the clipboard was not rewritten.
    EXPECT_EQ(test.desktop().items(), userClipboard());
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

TEST(PasteText, ThroughTheClipboardPutsEveryItemTypeAndByteBack) {
    ActionTest test = keystrokeOnlyDesktop(userClipboard());
    const json reply = test.run("pasteText", R"({"app":"Notes","text":"pasted ✓","noScreenshot":true})");
    // The whole object is compared, so a missing or additional key fails as well.
    EXPECT_EQ(reply["action"], (json{{"path", "clipboard"},
                                     {"actionName", "paste"},
                                     {"fallbackReason", nullptr},
                                     {"targetWindowId", notesWindow},
                                     {"verification", {{"state", "unverified"},
                                                       {"reason", "clipboard_paste"},
                                                       {"expected", nullptr},
                                                       {"actualPreview", nullptr}}}}));
    EXPECT_EQ(test.desktop().peekText("area"), "pasted ✓");
    EXPECT_EQ(postedKeys(test.desktop()), commandV);
    // A type whose data could not be read cannot be put back.
    EXPECT_EQ(test.desktop().items(), readableOnly(userClipboard()));
}

TEST(PasteText, AnEmptyClipboardStaysEmpty) {
    ActionTest test = keystrokeOnlyDesktop({});
    test.run("pasteText", R"({"app":"Notes","text":"once","noScreenshot":true})");
    EXPECT_EQ(test.desktop().peekText("area"), "once");
    // With nothing to put back, the pasted text must still be removed, or "once" would be left as
    // an item.
    EXPECT_TRUE(test.desktop().items().empty());
}

TEST(PasteText, TheClipboardComesBackWhenCommandVCannotBeSent) {
    platform::simulated::EventFailureDescription failures;
    // Events are counted from 1, and command down is the first.
    failures.keyboardAt = {2};  // V down
    ActionTest test = keystrokeOnlyDesktop(userClipboard(), failures);
    EXPECT_EQ(test.errorOf("pasteText", R"({"app":"Notes","text":"lost"})"),
              "accessibility_error: failed to create key event");
    // Command was already down when V failed, so it has to be released or it would stay held. No V
    // up is posted for a V down that never went out.
    EXPECT_EQ(postedKeys(test.desktop()), (std::vector<PostedKey>{{55, true, cmd}, {55, false, 0}}));
    EXPECT_EQ(test.desktop().items(), readableOnly(userClipboard()));
    EXPECT_EQ(test.desktop().peekText("area"), "");
}

TEST(PasteText, TextTheApplicationNeverTookIsNotReportedAsPastedAndTheClipboardComesBack) {
    // Nothing in the window takes text: the paste key arrives and nothing reads the clipboard.
    auto description = keyboardDesktop({element("AXGroup").named("canvas").at(10, 10, 300, 200)});
    description.pasteboard = userClipboard();
    ActionTest test(std::move(description));
    EXPECT_EQ(test.errorOf("pasteText", R"({"app":"Notes","text":"lost"})"),
              "accessibility_error: Notes did not take the pasted text from the clipboard within 2000 ms of "
              "command+V, so nothing was pasted; focus a text field and retry, or use type-text");
    // All four events were delivered, so posting them successfully is not taken as proof of a
    // paste.
    EXPECT_EQ(postedKeys(test.desktop()), commandV);
    EXPECT_EQ(test.desktop().items(), readableOnly(userClipboard()));
}

TEST(PasteText, AnUnfocusedWindowLeavesTheClipboardAlone) {
    ActionTest test = keystrokeOnlyDesktop(userClipboard());
    // The description starts with Notes in front, so the focus is moved away once the desktop
    // exists.
    test.desktop().setFrontmost(otherPid);
    EXPECT_EQ(test.errorOf("pasteText", R"({"app":"Notes","text":"x"})"),
              "window_not_focused: keyboard input requires the target Notes window to be focused; retry with "
              "--restore-window or use set-value for editable elements");
    // The entry without data is still there, so the refusal came before the clipboard was
    // replaced.
    EXPECT_EQ(test.desktop().items(), userClipboard());
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

} // namespace
} // namespace quillonix::testing
