/*
 * Runs WindowRecovery::recoverWindow on simulated desktops and checks both its side effects on the
 * application and which window it ends up raising. A recovery unhides and activates the
 * application, reopens it through the open command when it has a bundle identifier, waits, and
 * then restores, raises and focuses one target window. The tests read the outcome back from the
 * desktop: recorded process runs, accessibility calls, window order and the simulated clock.
 */
#include "windows/WindowRecovery.h"

#include "WindowTestDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillonix {
namespace {

using platform::makeRect;
using platform::simulated::AXCall;
using testing::testApplication;
using testing::testWindow;
using testing::WindowTestPlatform;

constexpr int mailPid = 700;

// The application must be running on the simulated desktop, since the lookup result is
// dereferenced unchecked.
AppDescriptor descriptor(WindowTestPlatform& test, int pid) {
    const platform::RunningApplication app = *test.platform.workspace().runningApplication(pid);
    return AppDescriptor{app.localizedName, app.bundleIdentifier, app.pid, app};
}

// Mail with three windows front to back (w1 focused), behind a frontmost Finder.
platform::simulated::DesktopDescription threeWindows() {
    // Each window's number equals the digit in its id. The rules test relies on this when it
    // builds "w2" from front window number 2.
    auto mail = testApplication("Mail", "com.example.mail", mailPid,
                                {testWindow("w1", 1, "One", makeRect(0, 0, 400, 300)),
                                 testWindow("w2", 2, "Two", makeRect(500, 0, 400, 300)),
                                 testWindow("w3", 3, "Three", makeRect(0, 400, 400, 300))});
    auto finder = testApplication("Finder", "com.example.finder", 701,
                                  {testWindow("f1", 9, "Home", makeRect(100, 100, 600, 400))});
    // Finder comes first and is therefore frontmost, which puts Mail at index 1 of the
    // applications; later tests edit it by that index.
    return testing::testDesktop({finder, mail});
}

// Returns the ids that received at least one AXRaise, in fixed order. Comparing the result with a
// single id therefore also proves that neither of the other two windows was raised.
std::vector<std::string> raised(WindowTestPlatform& test) {
    std::vector<std::string> ids;
    for (const char* id : {"w1", "w2", "w3"}) {
        // Desktops with fewer windows have no element for some ids, and those are skipped.
        const std::optional<platform::AXElement> window = test.desktop().element(id);
        if (window && test.desktop().callCount(*window, AXCall::performAction, "AXRaise") > 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

TEST(WindowRecovery, AppWithoutAccessibilityWindowsIsStillBroughtForwardAndReopened) {
    auto window = testWindow("w1", 1, "One", makeRect(0, 0, 400, 300));
    // Leaves the recovery without any target, so only the steps on the application itself can take
    // effect.
    window.hasAccessibilityElement = false;
    auto mail = testApplication("Mail", "com.example.mail", mailPid, {window});
    mail.hidden = true;
    auto finder = testApplication("Finder", "com.example.finder", 701);
    WindowTestPlatform test(testing::testDesktop({finder, mail}));

    WindowRecovery(test.platform).recoverWindow(descriptor(test, mailPid), std::nullopt, std::nullopt);

    EXPECT_FALSE(test.platform.workspace().runningApplication(mailPid)->isHidden);
    EXPECT_EQ(test.desktop().frontmostPid(), mailPid);
    EXPECT_EQ(test.desktop().processRuns(),
              (std::vector<std::vector<std::string>>{{"/usr/bin/open", "-b", "com.example.mail"}}));
    // No target means no accessibility action at all, rather than an error.
    EXPECT_EQ(test.desktop().callCount(AXCall::performAction), 0u);
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(400));
    // The 400 ms are one single wait, not a series of shorter polls.
    EXPECT_EQ(test.clock->sleepCount(), 1u);
}

TEST(WindowRecovery, WithoutBundleIdentifierUnhidesAndActivatesWithoutOpen) {
    auto mail = testApplication("Mail", std::nullopt, mailPid, {testWindow("w1", 1, "One", makeRect(0, 0, 400, 300))});
    mail.hidden = true;
    auto finder = testApplication("Finder", "com.example.finder", 701);
    WindowTestPlatform test(testing::testDesktop({finder, mail}));

    WindowRecovery(test.platform).recoverWindow(descriptor(test, mailPid), std::nullopt, std::nullopt);

    EXPECT_FALSE(test.platform.workspace().runningApplication(mailPid)->isHidden);
    EXPECT_EQ(test.desktop().frontmostPid(), mailPid);
    // The open command is given the bundle identifier, so without one it isn't run. Unhiding,
    // activating, raising and the wait stay the same.
    EXPECT_TRUE(test.desktop().processRuns().empty());
    EXPECT_EQ(raised(test), std::vector<std::string>{"w1"});
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(400));
}

TEST(WindowRecovery, TargetRulesInOrder) {
    // Differs from w2 by 1.5, 2, 2 and 2 points, which is still inside the inclusive tolerance.
    const platform::Rect nearW2 = makeRect(501.5, -2, 398, 302);  // within 2 points of w2
    const platform::Rect nearW1 = makeRect(2, 1, 401, 300);
    const platform::Rect nowhere = makeRect(2000, 2000, 100, 100);
    struct Case {
        const char* name;
        std::optional<std::uint32_t> windowId;
        std::optional<platform::Rect> bounds;
        // When false, reading AXFocusedWindow fails, and the target has to come from the window
        // list.
        bool focusedReadable;
        const char* target;
    };
    // The number 99 belongs to no window, so those rows fall through to the bounds or beyond. With
    // number 3 and bounds near w2, the number wins and w3 is raised. When nothing matches, the
    // recovery still picks a window instead of giving up.
    const std::vector<Case> cases = {
        {"focused window has the number", 1, std::nullopt, true, "w1"},
        {"focused window matches the bounds though not the number", 99, nearW1, true, "w1"},
        {"listed window with the number", 2, std::nullopt, true, "w2"},
        {"listed window with the number before bounds", 3, nearW2, true, "w3"},
        {"listed window matching the bounds", 99, nearW2, true, "w2"},
        {"focused window matching the bounds without a number", std::nullopt, nearW1, true, "w1"},
        {"listed window matching the bounds without a number", std::nullopt, nearW2, true, "w2"},
        {"focused window without selectors", std::nullopt, std::nullopt, true, "w1"},
        {"focused window when nothing matches", 99, nowhere, true, "w1"},
        {"first listed window when nothing matches and nothing is focused", 99, nowhere, false, "w1"},
        {"listed window with the number when nothing is focused", 3, std::nullopt, false, "w3"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh desktop, because a recovery changes focus and window order and
        // the recorded raises would add up.
        auto description = threeWindows();
        if (!c.focusedReadable) {
            platform::simulated::AttributeDescription blocked;
            blocked.name = "AXFocusedWindow";
            blocked.readStatus = platform::axstatus::cannotComplete;
            description.applications[1].attributes.push_back(blocked);
        }
        WindowTestPlatform test(std::move(description));
        WindowRecovery(test.platform).recoverWindow(descriptor(test, mailPid), c.windowId, c.bounds);
        EXPECT_EQ(raised(test), std::vector<std::string>{c.target}) << c.name;
        EXPECT_EQ(test.desktop().focusedWindowId(mailPid), c.target) << c.name;
        EXPECT_EQ("w" + std::to_string(test.desktop().windowOrder().front()), c.target) << c.name;
    }
}

TEST(WindowRecovery, MinimisedTargetIsRestoredRaisedAndFocused) {
    auto description = threeWindows();
    // Application 1 is Mail and its window 1 is w2, the one asked for by number below.
    description.applications[1].windows[1].minimized = true;
    WindowTestPlatform test(std::move(description));

    WindowRecovery(test.platform).recoverWindow(descriptor(test, mailPid), 2, std::nullopt);

    EXPECT_EQ(test.desktop().peekAttribute("w2", "AXMinimized"), platform::AttributeValue{false});
    EXPECT_EQ(test.desktop().windowOrder().front(), 2u);
    EXPECT_EQ(test.desktop().focusedWindowId(mailPid), "w2");
    // Besides getting the focus, the target must become the application's main window.
    EXPECT_EQ(test.desktop().peekAttribute("w2", "AXMain"), platform::AttributeValue{true});
}

TEST(WindowRecovery, ReadsTheWindowListAtMostOnce) {
    WindowTestPlatform test(threeWindows());
    // Stands for the application in the call log, so only reads of Mail's own window list are
    // counted.
    const platform::AXElement appElement = test.platform.accessibility().createApplication(mailPid);
    // Neither the number nor the bounds match: the number and the bounds rules both consult the list.
    WindowRecovery(test.platform).recoverWindow(descriptor(test, mailPid), 99, makeRect(2000, 2000, 100, 100));
    // Exactly one read: none would mean the rules never reached the list, and two that it was
    // fetched again for the second rule.
    EXPECT_EQ(test.desktop().callCount(appElement, AXCall::copyAttributeValue, "AXWindows"), 1u);
}

} // namespace
} // namespace quillonix
