/*
 * Runs WindowChoice::choose against a simulated desktop and checks which window list entry is
 * captured and which accessibility element is paired with it. A test usually edits the description
 * returned by mailDesktop and hands it to a Choice, which takes its own copy, so edits made
 * afterwards don't reach it. Calling the Choice flattens the outcome, success or error, into one
 * string, so both kinds compare the same way. A successful call also leaves the capture and the
 * permission flag in the Choice for the screenshot checks.
 */
#include "windows/WindowChoice.h"

#include "protocol/ProviderError.h"
#include "windows/ListWindows.h"

#include "WindowTestDesktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using platform::makeRect;
using platform::simulated::DesktopDescription;
using platform::simulated::WindowDescription;
using testing::testApplication;
using testing::testWindow;
using testing::WindowTestPlatform;

// Has to be the pid of the described Mail application, because Choice looks the running
// application up by it.
constexpr int mailPid = 900;

// Mail: Inbox (focused, best ranked), Compose, and a tool palette on layer 3;
// Finder owns window 9.
DesktopDescription mailDesktop() {
    auto palette = testWindow("palette", 3, "Tools", makeRect(0, 700, 300, 200));
    // Off layer 0 the palette gets no index: Mail has three windows, yet index 2 already fails.
    // Its number 3 can still be asked for.
    palette.layer = 3;
    auto mail = testApplication("Mail", "com.example.mail", mailPid,
                                {testWindow("inbox", 1, "Inbox", makeRect(0, 0, 800, 600)),
                                 testWindow("compose", 2, "Compose", makeRect(900, 0, 400, 300)), palette});
    // Gives the desktop a window number that exists but belongs to another process, so asking for
    // 9 differs from asking for an unknown number such as 77.
    auto finder = testApplication("Finder", "com.example.finder", 901,
                                  {testWindow("home", 9, "Home", makeRect(100, 100, 600, 400))});
    return testing::testDesktop({mail, finder});
}

// Returns a reference into the description, so callers edit it in place; it stays valid only while
// the application and window vectors are left alone. An unknown id throws, so a mistyped id can't
// turn an edit into a silent no-op.
WindowDescription& window(DesktopDescription& desktop, const std::string& id) {
    for (auto& application : desktop.applications) {
        for (auto& described : application.windows) {
            if (described.id == id) return described;
        }
    }
    throw std::logic_error("no window " + id);
}

struct Choice {
    explicit Choice(DesktopDescription description) : test(std::move(description)) {}

    // "capture {number}, window {element id}, title {title}" or the error.
    std::string operator()(std::optional<std::uint32_t> windowId, std::optional<std::int64_t> windowIndex,
                           bool restoreWindow = false, bool includeScreenshot = false) {
        // The optional is dereferenced unchecked, so each description passed in must contain an
        // application with mailPid.
        const platform::RunningApplication app = *test.platform.workspace().runningApplication(mailPid);
        const AppDescriptor descriptor{app.localizedName, app.bundleIdentifier, app.pid, app};
        const auto appElement = test.platform.accessibility().createApplication(mailPid);
        try {
            // When this throws, the two assignments below are skipped, and last and permitted keep
            // what an earlier successful call left in them.
            ObservedWindow observed = WindowChoice(test.platform)
                                          .choose(appElement, descriptor, includeScreenshot, windowId, windowIndex,
                                                  restoreWindow);
            last = observed.capture;
            permitted = observed.screenshotPermitted;
            std::string element = "?";
            // The returned element is named by comparing it with the desktop's element for each
            // known id. A "?" in the result means that it was none of the three.
            for (const char* id : {"inbox", "compose", "palette"}) {
                if (test.desktop().element(id) == observed.window) element = id;
            }
            return "capture " + std::to_string(observed.capture.windowId) + ", window " + element + ", title " +
                   observed.title;
        } catch (const ProviderError& error) {
            return error.code() + ": " + error.message();
        }
    }

    WindowTestPlatform test;
    // Empty until a call succeeds; the tests that dereference it do so after such a call.
    std::optional<WindowCapture> last;
    bool permitted = false;
};

// Covers an index out of range, an unknown number and a number owned by another process alike, so
// the message doesn't tell these apart.
const std::string noOnScreenWindow = "window_not_found: app 'Mail' has no on-screen window";
// Expected when a window was picked from the window list but no accessibility element could be
// paired with it.
const std::string unpaired =
    "window_not_found: could not match accessibility window to requested window; run get-app-state again or retry "
    "without a window selector";

TEST(WindowChoice, Selectors) {
    // One desktop serves all the cases, which works because restoreWindow stays false and no case
    // asks for a recovery.
    Choice choose(mailDesktop());
    struct Case {
        const char* name;
        std::optional<std::uint32_t> windowId;
        std::optional<std::int64_t> windowIndex;
        std::string expected;
    };
    // Only Inbox and Compose are on layer 0, so 0 and 1 are the valid indexes and 2 is the first
    // one past the end. The huge index doesn't fit in 32 bits and must still be handled as out of
    // range. In the last two rows the number decides alone: 77 fails even though index 0 would
    // have worked.
    const std::vector<Case> cases = {
        {"no selector", std::nullopt, std::nullopt, "capture 1, window inbox, title Inbox"},
        {"index 0", std::nullopt, 0, "capture 1, window inbox, title Inbox"},
        {"index 1", std::nullopt, 1, "capture 2, window compose, title Compose"},
        {"index equal to the layer-0 count", std::nullopt, 2, noOnScreenWindow},
        {"index far beyond", std::nullopt, 1'000'000'000'000, noOnScreenWindow},
        {"id of a normal window", 2, std::nullopt, "capture 2, window compose, title Compose"},
        {"id of another layer", 3, std::nullopt, "capture 3, window palette, title Tools"},
        {"id of another process's window", 9, std::nullopt, noOnScreenWindow},
        {"id wins over index", 2, 0, "capture 2, window compose, title Compose"},
        {"unknown id wins over a good index", 77, 0, noOnScreenWindow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose(c.windowId, c.windowIndex), c.expected) << c.name;
    }
}

TEST(WindowChoice, IndexZeroIsTheFirstWindowListWindowsShows) {
    auto description = mailDesktop();
    // Compose is now the biggest window, Inbox keeps the focus.
    window(description, "compose").bounds = makeRect(900, 0, 1000, 900);
    Choice choose(std::move(description));
    // The listing and the choice read the same platform, so the test fails if their orders ever
    // drift apart. Compose covers 1000 x 900 = 900,000 square points against Inbox's 480,000,
    // which moves number 2 to index 0 despite Inbox's focus.
    const nlohmann::json listed = listWindowsResult(choose.test.platform, AppDescriptor{"Mail", "com.example.mail", mailPid, {}});
    EXPECT_EQ(listed["windows"][0]["id"], 2);
    EXPECT_EQ(choose(std::nullopt, 0), "capture 2, window compose, title Compose");
}

TEST(WindowChoice, WithoutSelectorsTheFocusedTitleBeatsTheRank) {
    auto description = mailDesktop();
    // Changes the focus only, not the ranking: Inbox stays at index 0, so the two calls below must
    // give different windows.
    description.applications[0].focusedWindow = "compose";
    Choice choose(std::move(description));
    EXPECT_EQ(choose(std::nullopt, std::nullopt), "capture 2, window compose, title Compose");
    EXPECT_EQ(choose(std::nullopt, 0), "capture 1, window inbox, title Inbox");
}

TEST(WindowChoice, PairingFallsBackOnlyWithoutSelectors) {
    // Compose is the best ranked window, but its accessibility element shows
    // no number and lies elsewhere; Inbox's title matches no window.
    const auto mislaidCompose = [](std::string axTitle) {
        auto description = mailDesktop();
        // With this title the focused window points to no list entry, so a call without selectors
        // falls back to the best ranked one, Compose.
        window(description, "inbox").element.title("Inbox (3 unread)");
        auto& compose = window(description, "compose");
        compose.bounds = makeRect(900, 0, 1000, 900);
        // Number and frame are both ruled out as ways to pair Compose, which leaves its title as
        // the only link.
        compose.exposesWindowNumber = false;
        compose.element.title(std::move(axTitle)).attribute("AXPosition", platform::Point{3000, 3000});
        return description;
    };
    {
        Choice choose(mislaidCompose("Compose"));
        // The title alone is enough to pair when no selector was given. The same link is refused
        // in the next two calls, because the caller named a particular window there.
        EXPECT_EQ(choose(std::nullopt, std::nullopt), "capture 2, window compose, title Compose");
        EXPECT_EQ(choose(std::nullopt, 0), unpaired);
        EXPECT_EQ(choose(2, std::nullopt), unpaired);
    }
    {
        // Now the title differs too, so nothing links Compose to its element and the last resort
        // is the focused window. The capture is then number 2 while element and title are Inbox's.
        Choice choose(mislaidCompose("Compose draft"));
        // Paired with the focused window, whose title is shown.
        EXPECT_EQ(choose(std::nullopt, std::nullopt), "capture 2, window inbox, title Inbox (3 unread)");
    }
}

TEST(WindowChoice, UnreadableWindowListFailsPairingEvenWithoutSelectors) {
    auto description = mailDesktop();
    // Makes reading AXWindows fail. The focused-window fallback of the previous test doesn't step
    // in here: an unreadable list ends in the pairing error.
    platform::simulated::AttributeDescription blocked;
    blocked.name = "AXWindows";
    blocked.readStatus = platform::axstatus::cannotComplete;
    description.applications[0].attributes.push_back(blocked);
    Choice choose(std::move(description));
    EXPECT_EQ(choose(std::nullopt, std::nullopt), unpaired);
}

TEST(WindowChoice, WindowsTooSmallForTheWindowServerList) {
    auto description = mailDesktop();
    // A height of 47 keeps the window out of the window list, while its accessibility element
    // still exists, so the failure comes from the list.
    description.applications[0].windows = {testWindow("inbox", 1, "Inbox", makeRect(0, 0, 800, 47))};
    {
        Choice choose(description);
        EXPECT_EQ(choose(std::nullopt, std::nullopt), noOnScreenWindow);
    }
    // With both missing, the accessibility error is the one reported, which shows that this check
    // comes before the one on the window list.
    description.applications[0].windows[0].hasAccessibilityElement = false;
    {
        Choice choose(description);
        EXPECT_EQ(choose(std::nullopt, std::nullopt),
                  "window_not_found: app 'Mail' has no accessibility window; make sure the app has a visible "
                  "window, then retry with --restore-window.");
    }
}

TEST(WindowChoice, WindowTitleFallsBackToTheWindowServerTitleThenTheAppName) {
    auto description = mailDesktop();
    // A title of blanks counts as no title, so the window list's "Inbox" is used instead.
    window(description, "inbox").element.title("  ");
    Choice choose(description);
    EXPECT_EQ(choose(std::nullopt, 0), "capture 1, window inbox, title Inbox");

    // The first Choice holds its own copy, so this edit needs a second one. With neither title
    // left, the application name is shown.
    window(description, "inbox").title = std::nullopt;
    Choice untitled(description);
    EXPECT_EQ(untitled(1, std::nullopt), "capture 1, window inbox, title Mail");
}

TEST(WindowChoice, ScreenshotOnlyWhenWantedAndPermitted) {
    {
        Choice choose(mailDesktop());
        choose(std::nullopt, std::nullopt, false, false);
        EXPECT_FALSE(choose.last->capturedImage.has_value());
        EXPECT_FALSE(choose.permitted);
        // The permission isn't even probed when no screenshot was asked for.
        EXPECT_EQ(choose.test.desktop().screenCaptureProbeCount(), 0);
    }
    {
        Choice choose(mailDesktop());
        choose(std::nullopt, std::nullopt, false, true);
        ASSERT_TRUE(choose.last->capturedImage.has_value());
        EXPECT_EQ(choose.last->capturedImage->image.width, 1600);  // 800 points on a 2x screen
        EXPECT_TRUE(choose.permitted);
        // A permission that is already granted costs no waiting.
        EXPECT_EQ(choose.test.clock->totalSlept(), std::chrono::milliseconds(0));
    }
    {
        auto description = mailDesktop();
        description.screenCapture.kind = platform::simulated::PermissionDescription::Kind::denied;
        Choice choose(std::move(description));
        // A denied permission only drops the image; the window is still chosen and returned.
        EXPECT_EQ(choose(std::nullopt, std::nullopt, false, true), "capture 1, window inbox, title Inbox");
        EXPECT_FALSE(choose.last->capturedImage.has_value());
        EXPECT_FALSE(choose.permitted);
        // 21 probes over 2000 ms fit one immediate probe followed by twenty more, 100 ms apart.
        EXPECT_EQ(choose.test.desktop().screenCaptureProbeCount(), 21);
        EXPECT_EQ(choose.test.clock->totalSlept(), std::chrono::milliseconds(2000));
    }
}

TEST(WindowChoice, RestoreWindowAllowsARecoveryDuringTheLookup) {
    auto description = mailDesktop();
    description.applications[0].windows = {testWindow("inbox", 1, "Inbox", makeRect(0, 0, 800, 600))};
    description.applications[0].windows[0].minimized = true;
    {
        Choice choose(description);
        // Without permission to restore, the minimised window gives an error at once, with no
        // sleep.
        EXPECT_EQ(choose(std::nullopt, std::nullopt, false),
                  "window_not_found: app 'Mail' has no accessibility window; make sure the app has a visible "
                  "window, then retry with --restore-window.");
        EXPECT_EQ(choose.test.clock->totalSlept(), std::chrono::milliseconds(0));
    }
    // The recovery finds the accessibility window, but the window list was
    // read before it, while the window was still minimised.
    Choice choose(description);
    EXPECT_EQ(choose(std::nullopt, std::nullopt, true), noOnScreenWindow);
    EXPECT_EQ(choose.test.clock->totalSlept(), std::chrono::milliseconds(400));
    // Shows that the recovery did bring the window to the front, although this call still failed.
    EXPECT_EQ(choose.test.desktop().windowOrder().front(), 1u);
}

} // namespace
} // namespace quillonix
