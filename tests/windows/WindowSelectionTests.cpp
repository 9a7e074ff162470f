/*
 * Runs WindowSelection against a simulated desktop to pin down which accessibility window stands
 * for an application or a capture. A test starts from a DesktopDescription, usually mailDesktop's,
 * changes it, and moves it into a WindowTestPlatform; changes have to come before that move, since
 * the platform is built from it. Window results mostly go through idOf, and thrown errors through
 * errorOf, so that a mismatch prints as text. Waiting is measured on the test clock, whose sleep
 * count and total show whether a call polled.
 */
#include "windows/WindowSelection.h"

#include "protocol/ProviderError.h"

#include "WindowTestDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillonix {
namespace {

using platform::makeRect;
using platform::simulated::AttributeDescription;
using platform::simulated::DesktopDescription;
using testing::testApplication;
using testing::testWindow;
using testing::WindowTestPlatform;

constexpr int mailPid = 800;
constexpr int finderPid = 801;

// The pid must belong to an application of the test's desktop, as the lookup is dereferenced
// unchecked.
AppDescriptor descriptor(WindowTestPlatform& test, int pid) {
    const platform::RunningApplication app = *test.platform.workspace().runningApplication(pid);
    return AppDescriptor{app.localizedName, app.bundleIdentifier, app.pid, app};
}

// Reads of the attribute answer apiDisabled, which is treated as blocked access. The test for an
// application that does not respond uses cannotComplete instead, and the two lead to different
// errors.
AttributeDescription failing(std::string name) {
    AttributeDescription attribute;
    attribute.name = std::move(name);
    attribute.readStatus = platform::axstatus::apiDisabled;
    return attribute;
}

// Fails the first `reads` reads, then answers `value`.
AttributeDescription failingAtFirst(std::string name, int reads, platform::simulated::DescribedValue value) {
    AttributeDescription attribute;
    attribute.name = std::move(name);
    attribute.failFirstReads = reads;
    attribute.value = std::move(value);
    return attribute;
}

// Mail (w1 focused, w2 behind) and Finder; `mailFrontmost` says who is in front.
DesktopDescription mailDesktop(bool mailFrontmost) {
    auto mail = testApplication("Mail", "com.example.mail", mailPid,
                                {testWindow("w1", 1, "One", makeRect(0, 0, 400, 300)),
                                 testWindow("w2", 2, "Two", makeRect(500, 0, 400, 300))});
    auto finder = testApplication("Finder", "com.example.finder", finderPid,
                                  {testWindow("f1", 9, "Home", makeRect(100, 100, 600, 400))});
    // Mail has to stay the first application and w1 its first window, because tests change the
    // description through applications[0] and windows[0].
    DesktopDescription desktop = testing::testDesktop({mail, finder});
    desktop.frontmostPid = mailFrontmost ? mailPid : finderPid;
    return desktop;
}

// Names the element by comparing it with the desktop's known ones. No element stays nullopt, and
// one that matches none of the ids gives "unknown", so a wrong window and a missing one fail
// differently.
std::optional<std::string> idOf(WindowTestPlatform& test, const std::optional<platform::AXElement>& element) {
    if (!element) return std::nullopt;
    for (const char* id : {"w1", "w2", "f1", "button"}) {
        if (test.desktop().element(id) == element) return id;
    }
    return "unknown";
}

TEST(UsableWindow, AWindowRoleThatIsNotMinimised) {
    struct Case {
        const char* name;
        std::function<void(platform::simulated::WindowDescription&)> change;
        bool usable;
    };
    // The two attributes default in opposite directions: a window is rejected only on a minimised
    // flag that reads as true, but accepted only on a role that reads as a window's.
    const std::vector<Case> cases = {
        {"plain window", [](auto&) {}, true},
        {"minimised", [](auto& w) { w.minimized = true; }, false},
        {"minimised flag not a boolean", [](auto& w) { w.element.attribute("AXMinimized", platform::simulated::number(1)); },
         true},
        {"minimised flag unreadable", [](auto& w) { w.element.attributes.push_back(failing("AXMinimized")); }, true},
        {"sheet role", [](auto& w) { w.element.role = "AXSheet"; }, false},
        {"role unreadable", [](auto& w) { w.element.attributes.push_back(failing("AXRole")); }, false},
    };
    for (const Case& c : cases) {
        auto description = mailDesktop(true);
        c.change(description.applications[0].windows[0]);
        WindowTestPlatform test(std::move(description));
        EXPECT_EQ(WindowSelection(test.platform).usableWindow(*test.desktop().element("w1")), c.usable) << c.name;
    }
    auto description = mailDesktop(true);
    description.applications[0].windows[0].element.child(platform::simulated::element("AXButton").named("button"));
    WindowTestPlatform test(std::move(description));
    EXPECT_FALSE(WindowSelection(test.platform).usableWindow(*test.desktop().element("button")));
}

TEST(FocusedSystemWindow, OnlyForTheFocusedApplication) {
    {
        // Finder is in front, so asking for Mail gives nothing even though Mail has a usable
        // focused window; the same call for Finder gives f1.
        WindowTestPlatform test(mailDesktop(false));
        WindowSelection selection(test.platform);
        const auto systemWide = test.platform.accessibility().createSystemWide();
        EXPECT_EQ(selection.focusedSystemWindow(systemWide, descriptor(test, mailPid)), std::nullopt);
        EXPECT_EQ(idOf(test, selection.focusedSystemWindow(systemWide, descriptor(test, finderPid))), "f1");
    }
    {
        auto description = mailDesktop(true);
        // Mail is in front, but the read that would say so fails. The result is then empty rather
        // than Mail's window.
        description.systemWide.focusedApplicationStatus = platform::axstatus::cannotComplete;
        WindowTestPlatform test(std::move(description));
        const auto systemWide = test.platform.accessibility().createSystemWide();
        EXPECT_EQ(WindowSelection(test.platform).focusedSystemWindow(systemWide, descriptor(test, mailPid)),
                  std::nullopt);
    }
}

TEST(FocusedSystemWindow, FallsBackFromAMinimisedFocusedWindowToTheFirstUsableListed) {
    // The result is the same whether or not the system-wide element answers for the focused
    // window: w1 is minimised, so w2 is the first usable window in the list.
    for (bool systemWideAnswers : {false, true}) {
        auto description = mailDesktop(true);
        description.systemWide.answersFocusedWindow = systemWideAnswers;
        description.applications[0].windows[0].minimized = true;
        WindowTestPlatform test(std::move(description));
        const auto systemWide = test.platform.accessibility().createSystemWide();
        EXPECT_EQ(idOf(test, WindowSelection(test.platform).focusedSystemWindow(systemWide, descriptor(test, mailPid))),
                  "w2");
    }
}

TEST(LookupUsableWindow, ApplicationsOwnFocusWhenItIsNotInFront) {
    auto description = mailDesktop(false);
    // w1 comes first in the list, so only the application's own focused window can lead to w2.
    description.applications[0].focusedWindow = "w2";
    WindowTestPlatform test(std::move(description));
    const auto systemWide = test.platform.accessibility().createSystemWide();
    const auto appElement = test.platform.accessibility().createApplication(mailPid);
    EXPECT_EQ(idOf(test, WindowSelection(test.platform).lookupUsableWindow(systemWide, appElement,
                                                                          descriptor(test, mailPid))),
              "w2");
}

TEST(LookupUsableWindow, NothingWhenTheListCannotBeRead) {
    auto description = mailDesktop(false);
    description.applications[0].attributes = {failing("AXFocusedWindow"), failing("AXWindows")};
    WindowTestPlatform test(std::move(description));
    const auto systemWide = test.platform.accessibility().createSystemWide();
    const auto appElement = test.platform.accessibility().createApplication(mailPid);
    EXPECT_EQ(WindowSelection(test.platform).lookupUsableWindow(systemWide, appElement, descriptor(test, mailPid)),
              std::nullopt);
}

// Gives the code and message of a ProviderError as one string. A run that throws nothing gives "no
// error", and other exceptions pass through to GoogleTest.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ProviderError& error) {
        return error.code() + ": " + error.message();
    }
    return "no error";
}

TEST(FocusedWindow, NoVisibleWindowsFailsAtOnce) {
    auto description = mailDesktop(false);
    description.applications[0].attributes = {failing("AXFocusedWindow"), failing("AXWindows")};
    WindowTestPlatform test(std::move(description));
    const auto appElement = test.platform.accessibility().createApplication(mailPid);
    // The 0 is the number of visible windows and false forbids recovery. With no visible window
    // there is nothing to wait for, so the failure comes without a sleep.
    EXPECT_EQ(errorOf([&] { WindowSelection(test.platform).focusedWindow(appElement, descriptor(test, mailPid), 0, false); }),
              "window_not_found: app 'Mail' has no accessibility window; make sure the app has a visible window, "
              "then retry with --restore-window.");
    EXPECT_EQ(test.clock->sleepCount(), 0u);
}

TEST(FocusedWindow, VisibleWindowsWithBlockedReadsPollThenFailWithTheWaitedTime) {
    auto description = mailDesktop(false);
    description.applications[0].attributes = {failing("AXFocusedWindow"), failing("AXWindows")};
    WindowTestPlatform test(std::move(description));
    const auto appElement = test.platform.accessibility().createApplication(mailPid);
    // The reads are blocked as in the test above, but two visible windows now say that a window
    // exists. So the call retries before failing, and blames blocked access instead of a missing
    // window.
    EXPECT_EQ(errorOf([&] { WindowSelection(test.platform).focusedWindow(appElement, descriptor(test, mailPid), 2, false); }),
              "permission_denied: app 'Mail' has visible windows but no accessibility window (AX reads stayed "
              "blocked for 1500ms after retries). macOS Accessibility may need Quillonix Computer Use toggled off "
              "and on again in System Settings.");
    // 15 sleeps over 1500ms make one every 100ms, and the error message names the same total.
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(1500));
    EXPECT_EQ(test.clock->sleepCount(), 15u);
}

TEST(FocusedWindow, AnApplicationThatDoesNotAnswerFailsAtOnceWithoutPollOrRecovery) {
    // Neither visible windows, which otherwise cause polling, nor permission to recover may delay
    // this error, so the four combinations are tried.
    for (const std::size_t visible : {0u, 2u}) {
        for (const bool allowRecovery : {false, true}) {
            auto description = mailDesktop(false);
            description.applications[0].attributes.clear();
            for (const char* name : {"AXRole", "AXFocusedWindow", "AXWindows"}) {
                AttributeDescription unanswered;
                unanswered.name = name;
                unanswered.readStatus = platform::axstatus::cannotComplete;
                description.applications[0].attributes.push_back(unanswered);
            }
            WindowTestPlatform test(std::move(description));
            const auto appElement = test.platform.accessibility().createApplication(mailPid);
            EXPECT_EQ(errorOf([&] {
                          WindowSelection(test.platform).focusedWindow(appElement, descriptor(test, mailPid), visible,
                                                                       allowRecovery);
                      }),
                      "accessibility_error: app 'Mail' is not responding to accessibility requests; try again when "
                      "it responds")
                << visible << " windows, recovery " << allowRecovery;
            EXPECT_EQ(test.clock->sleepCount(), 0u) << "neither the poll nor the recovery's pause";
        }
    }
}

TEST(FocusedWindow, ReadsThatUnblockDuringThePollFindTheWindow) {
    auto mail = testApplication("Mail", "com.example.mail", mailPid,
                                {testWindow("w1", 1, "One", makeRect(0, 0, 400, 300))});
    // Each lookup reads the role twice (focused window, then the list): the
    // first lookup and the poll's first probe fail, the second probe finds it.
    mail.windows[0].element.attributes.push_back(failingAtFirst("AXRole", 5, std::string("AXWindow")));
    auto finder = testApplication("Finder", "com.example.finder", finderPid);
    WindowTestPlatform test(testing::testDesktop({finder, mail}));
    const auto appElement = test.platform.accessibility().createApplication(mailPid);
    const auto window = WindowSelection(test.platform).focusedWindow(appElement, descriptor(test, mailPid), 1, false);
    EXPECT_EQ(idOf(test, window), "w1");
    // Five failures use up the first lookup (reads 1 and 2), the first probe (3 and 4) and the
    // second probe's focused window (5); read 6, from the list, finds w1. Only one 100ms pause
    // falls before it, so the first probe runs without waiting.
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(100));
}

TEST(FocusedWindow, RecoveryRestoresAMinimisedOnlyWindow) {
    auto mail = testApplication("Mail", "com.example.mail", mailPid,
                                {testWindow("w1", 1, "One", makeRect(0, 0, 400, 300))});
    mail.windows[0].minimized = true;
    WindowTestPlatform test(testing::testDesktop({mail}));
    const auto appElement = test.platform.accessibility().createApplication(mailPid);
    WindowSelection selection(test.platform);

    EXPECT_EQ(errorOf([&] { selection.focusedWindow(appElement, descriptor(test, mailPid), 0, false); }),
              "window_not_found: app 'Mail' has no accessibility window; make sure the app has a visible window, "
              "then retry with --restore-window.");
    // The same call with recovery allowed restores w1 and returns it, although the visible count
    // is still 0.
    EXPECT_EQ(idOf(test, selection.focusedWindow(appElement, descriptor(test, mailPid), 0, true)), "w1");
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(400));
}

// w1 at (0, 0, 400, 300) and w2 at (500, 0, 400, 300) pair against window
// captures built here, so the window server and the accessibility frames
// can disagree.
struct Pairing {
    explicit Pairing(DesktopDescription description) : test(std::move(description)) {}

    // The focused argument names the element handed over as the last resort, and must exist on the
    // desktop. explicitTarget says that the capture was selected by the caller, which rules out
    // pairing by title or focus.
    std::optional<std::string> operator()(std::uint32_t windowId, platform::Rect bounds,
                                          std::optional<std::string> title, bool explicitTarget,
                                          const char* focused = "w1") {
        const auto appElement = test.platform.accessibility().createApplication(mailPid);
        const WindowCapture capture{windowId, 0, bounds, std::move(title), std::nullopt};
        return idOf(test, WindowSelection(test.platform)
                              .matchingWindow(appElement, capture, *test.desktop().element(focused), explicitTarget));
    }
    WindowTestPlatform test;
};

TEST(MatchingWindow, PairsByNumberThenOverlapThenTitleThenFocus) {
    auto description = mailDesktop(true);
    // With window numbers exposed, w1 and w2 would be known as 1 and 2, and capture 99 could not
    // pair with either by overlap. Hiding them lets the overlap decide.
    for (auto& window : description.applications[0].windows) window.exposesWindowNumber = false;
    Pairing pair(std::move(description));
    const platform::Rect w2Bounds = makeRect(500, 0, 400, 300);
    // Shifted by a quarter of the width: exactly 75 per cent shared.
    const platform::Rect quarterOff = makeRect(600, 0, 400, 300);
    // Half a point further: 299.5 of 400 is 74.875 per cent, just under the limit, where
    // quarterOff shares 300 of 400.
    const platform::Rect tooFarOff = makeRect(600.5, 0, 400, 300);
    const platform::Rect elsewhere = makeRect(2000, 2000, 400, 300);

    EXPECT_EQ(pair(99, w2Bounds, std::nullopt, true), "w2");
    EXPECT_EQ(pair(99, quarterOff, std::nullopt, true), "w2");
    EXPECT_EQ(pair(99, tooFarOff, std::nullopt, true), std::nullopt);
    EXPECT_EQ(pair(99, tooFarOff, "Two", false), "w2");
    // The title would match w2, but an explicit target pairs by number or overlap and otherwise
    // gets nothing, so it cannot show another window's tree.
    EXPECT_EQ(pair(99, elsewhere, "Two", true), std::nullopt);
    EXPECT_EQ(pair(99, elsewhere, "Unknown", false), "w1");
    // An empty title is no match. Passing w2 as focused shows that the fallback is the element
    // handed in, not simply the first window.
    EXPECT_EQ(pair(99, elsewhere, "", false, "w2"), "w2");
    // A small window well inside a big capture: the smaller area counts.
    EXPECT_EQ(pair(99, makeRect(400, -100, 800, 600), std::nullopt, true), "w2");
}

TEST(MatchingWindow, SameNumberWinsWithoutAnyOtherTest) {
    auto description = mailDesktop(true);
    // w2 is not usable while minimised, yet number 2 pairs with it although the bounds are far
    // off. The second expectation has w2's own bounds and title but an unknown number, so it falls
    // through to the focused w1.
    description.applications[0].windows[1].minimized = true;
    Pairing pair(std::move(description));
    EXPECT_EQ(pair(2, makeRect(2000, 2000, 50, 50), std::nullopt, true), "w2");
    // Overlap and title pairing need a usable window.
    EXPECT_EQ(pair(99, makeRect(500, 0, 400, 300), "Two", false), "w1");
}

TEST(MatchingWindow, AWindowOfAnotherNumberNeverPairsByOverlap) {
    // The capture is a dialog over w1 whose accessibility window is not
    // known: w1's tree must not be shown as the dialog's.
    Pairing pair(mailDesktop(true));
    // Lies wholly inside w1, so it shares 100 per cent of its own area, well past the 75 that is
    // enough when numbers are hidden. w1's known number 1 differs from 99, and that alone stops
    // the pairing.
    const platform::Rect dialogOverW1 = makeRect(50, 50, 300, 200);
    EXPECT_EQ(pair(99, dialogOverW1, std::nullopt, true), std::nullopt);
    EXPECT_EQ(pair(99, makeRect(0, 0, 400, 300), std::nullopt, true), std::nullopt);
    // Without a selector the title and then the focus still decide.
    EXPECT_EQ(pair(99, dialogOverW1, "Two", false), "w2");
}

TEST(MatchingWindow, UnreadableWindowListPairsNothing) {
    auto description = mailDesktop(true);
    // Number, bounds, title and focus would all point to w1 here, so the empty result shows that
    // no fallback, not even the focus, is used once the list cannot be read.
    description.applications[0].attributes = {failing("AXWindows")};
    Pairing pair(std::move(description));
    EXPECT_EQ(pair(1, makeRect(0, 0, 400, 300), "One", false), std::nullopt);
}

} // namespace
} // namespace quillonix
