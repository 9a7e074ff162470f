#include "KeyboardTestDesktop.h"

#include "actions/FocusRequirement.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

// The Notes window sits at (100, 100), 600 by 400, and does not tell its
// window number, so only its frame can show that it is the target.
ActionTest anonymousWindowDesktop() {
    auto description = keyboardDesktop({textField("field", "")}, "field");
    description.applications[0].windows[0].exposesWindowNumber = false;
    return ActionTest(std::move(description));
}

// Only x varies, so with equal sizes the overlap is (600 - |x - 100|) / 600. For x = 220 that is
// 480 / 600, or 80 %.
Snapshot targetAt(double x, std::uint32_t windowId = notesWindow) {
    Snapshot snapshot;
    snapshot.app.name = "Notes";
    snapshot.app.pid = notesPid;
    snapshot.windowId = windowId;
    snapshot.windowBounds = platform::makeRect(x, 100, 600, 400);
    return snapshot;
}

TEST(KeyboardFocus, AWindowWithoutANumberCountsWhenItCoversThreeQuartersOfTheTarget) {
    ActionTest test = anonymousWindowDesktop();
    EXPECT_TRUE(FocusRequirement::targetWindowFocused(test.platform, targetAt(100)));
    EXPECT_TRUE(FocusRequirement::targetWindowFocused(test.platform, targetAt(220)));    // 80 % overlap
    // The limit itself counts: 450 / 600 is enough.
    EXPECT_TRUE(FocusRequirement::targetWindowFocused(test.platform, targetAt(250)));    // exactly 75 %
    EXPECT_FALSE(FocusRequirement::targetWindowFocused(test.platform, targetAt(280)));   // 70 %
    EXPECT_FALSE(FocusRequirement::targetWindowFocused(test.platform, targetAt(700)));   // only touching
}

TEST(KeyboardFocus, TheWindowNumberDecidesWhenItCanBeRead) {
    ActionTest test(keyboardDesktop({textField("field", "")}, "field"));
    EXPECT_TRUE(FocusRequirement::targetWindowFocused(test.platform, targetAt(900)));
    // Another number is another window, even one right over the target (a
    // dialog over the window that opened it, or that window under its dialog).
    EXPECT_FALSE(FocusRequirement::targetWindowFocused(test.platform, targetAt(100, 99)));
    EXPECT_FALSE(FocusRequirement::targetWindowFocused(test.platform, targetAt(900, 99)));
}

TEST(KeyboardFocus, AnotherApplicationInFrontFailsWithTheMessageForTheRequest) {
    ActionTest test(keyboardDesktop({textField("field", "")}, "field"));
    test.desktop().setFrontmost(otherPid);
    // Number and frame both match here; the other application in front is what makes it fail.
    EXPECT_FALSE(FocusRequirement::targetWindowFocused(test.platform, targetAt(100)));
    // Gives "no error" when nothing is thrown, so a missing failure shows up as a plain text
    // mismatch.
    const auto failure = [&](bool restore) {
        try {
            FocusRequirement::requireTargetWindowFocused(test.platform, targetAt(100), restore);
        } catch (const ProviderError& error) {
            return error.code() + ": " + error.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(failure(false),
              "window_not_focused: keyboard input requires the target Notes window to be focused; retry with "
              "--restore-window or use set-value for editable elements");
    // The code stays the same, but the advice changes: someone who already asked for the restore
    // is not told to ask again.
    EXPECT_EQ(failure(true),
              "window_not_focused: keyboard input requires the target Notes window to be focused; --restore-window "
              "was requested but the target is still not focused; bring it forward manually or check Accessibility "
              "permissions");
}

TEST(KeyboardFocus, RestoreWindowCountsOnlyAsAJsonBoolean) {
    EXPECT_TRUE(FocusRequirement::restoreWindowRequested(ActionTest::parseParams(R"({"restoreWindow":true})")));
    EXPECT_FALSE(FocusRequirement::restoreWindowRequested(ActionTest::parseParams(R"({"restoreWindow":false})")));
    // The string "true" is not converted, and a missing key counts as false.
    EXPECT_FALSE(FocusRequirement::restoreWindowRequested(ActionTest::parseParams(R"({"restoreWindow":"true"})")));
    EXPECT_FALSE(FocusRequirement::restoreWindowRequested(ActionTest::parseParams(R"({})")));
}

} // namespace
} // namespace quillonix::testing
