/*
 * Drives a PermissionRuntime against test doubles, with a virtual clock and a worker run by hand,
 * so that each test decides when a permission probe runs and when its answer arrives. The usual
 * path is launch(), a change of the faked permission status, a trigger (activation or a step of
 * the clock) and then finishCheck(), which lets the answer reach the window. Outcomes are read
 * from the fake window, the panels, the desktop's event list and the termination count. A last
 * table test checks the view content derived from a status without any runtime.
 */
#include "onboarding/PermissionRuntime.h"
#include "onboarding/PermissionViewContent.h"
#include "permissions/SystemSettings.h"

#include "OnboardingTestDoubles.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

using core::PermissionStatusSnapshot;

// The first value is accessibility, the second screenshots; the names below rely on that order.
constexpr PermissionStatusSnapshot noneGranted{false, false};
constexpr PermissionStatusSnapshot onlyAccessibility{true, false};
constexpr PermissionStatusSnapshot onlyScreenshots{false, true};
constexpr PermissionStatusSnapshot bothGranted{true, true};

// One launched onboarding per test. Nothing runs on its own: work for the worker waits for
// finishCheck(), and time passes only through application.advance().
struct RuntimeFixture : ::testing::Test {
    VirtualTimeApplication application;
    OnboardingTestPlatform platform;
    OnboardingTestDesktop& desktop = platform.desktop;
    FakeInterface interface;
    ManualWorker worker;
    PermissionStatusSnapshot status = noneGranted;
    int probes = 0;
    // Declared last so that it is destroyed first, while the application, platform, interface and
    // worker handed to it still exist.
    std::unique_ptr<PermissionRuntime> runtime;

    // Returns with the first check still waiting in the worker, so a test can look at the state
    // before any probe has answered.
    void launch(std::optional<PermissionKind> initialPermission) {
        runtime = std::make_unique<PermissionRuntime>(initialPermission, application, platform, interface,
                                                      worker.poster(), [this] {
                                                          ++probes;
                                                          // Read when the probe runs, not when it was asked
                                                          // for, so a status set after launch() but before
                                                          // finishCheck() is what the pending check reports.
                                                          return status;
                                                      });
        application.run(*runtime);
    }
    // The probe runs on the worker, its answer reaches the main thread.
    void finishCheck() {
        // The two calls cannot be swapped: the queue would be drained before the answer was in it,
        // and the window would keep its old status.
        worker.runAll();
        application.runQueued();
    }
    // Valid only after launch(), since it dereferences the runtime; window() likewise needs the
    // window that the launch creates.
    PermissionWindowController& controller() { return *runtime->windowController(); }
    FakeWindow& window() { return *interface.window; }
};

TEST_F(RuntimeFixture, WithoutAnInitialPermissionTheWindowShowsTheCheckedStatus) {
    launch(std::nullopt);
    EXPECT_TRUE(window().visible);
    EXPECT_EQ(window().status, std::nullopt);  // checking until the first probe answers
    EXPECT_EQ(window().builds, 0);
    finishCheck();
    EXPECT_EQ(window().status, noneGranted);
    EXPECT_EQ(window().builds, 1);

    // Activation re-checks; the same answer leaves the view alone.
    runtime->applicationDidBecomeActive();
    finishCheck();
    // One probe comes from the launch and one from the activation.
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(window().builds, 1);

    status = bothGranted;
    runtime->applicationDidBecomeActive();
    finishCheck();
    EXPECT_EQ(window().status, bothGranted);
    EXPECT_EQ(window().builds, 2);
    EXPECT_EQ(application.terminations, 0);
    EXPECT_TRUE(desktop.events.empty());
}

TEST_F(RuntimeFixture, RefreshesAskedForDuringACheckAreCoveredByIt) {
    launch(std::nullopt);
    // The check from the launch has not run yet, so neither activation adds a probe: three
    // requests end in one probe and one build.
    runtime->applicationDidBecomeActive();
    runtime->applicationDidBecomeActive();
    finishCheck();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(window().builds, 1);
}

TEST_F(RuntimeFixture, DoneClosesEverythingAndEndsTheApplication) {
    launch(std::nullopt);
    // Set before the first check has run, so the very first answer is already that both are
    // granted.
    status = bothGranted;
    finishCheck();
    interface.windowCallbacks.done();
    EXPECT_FALSE(window().visible);
    EXPECT_EQ(application.terminations, 1);
}

TEST_F(RuntimeFixture, AllowOpensTheSettingsPageAndTheAssistant) {
    launch(std::nullopt);
    finishCheck();
    interface.windowCallbacks.allow(PermissionKind::screenshots);
    // The whole list is compared, so this also fixes the order: the capture request comes before
    // the page is opened.
    EXPECT_EQ(desktop.events, (std::vector<std::string>{"request screen capture",
                                                         std::string("open ") + screenRecordingSettingsURL}));
    ASSERT_TRUE(controller().dragAssistant());
    EXPECT_EQ(controller().dragAssistantPermission(), PermissionKind::screenshots);
    EXPECT_TRUE(controller().dragAssistant()->isFollowing());

    interface.windowCallbacks.allow(PermissionKind::accessibility);
    // Panels are kept in the order they were made: 0 is the first screenshots assistant, 1 the
    // accessibility one and 2 the one asked for at the end of this test.
    EXPECT_TRUE(interface.panels[0]->closed);  // the previous assistant goes
    EXPECT_EQ(desktop.events.back(), std::string("open ") + accessibilitySettingsURL);
    EXPECT_EQ(controller().dragAssistantPermission(), PermissionKind::accessibility);

    // Granting the awaited permission closes the assistant; the window stays.
    status = onlyAccessibility;
    // Activation is what triggers the new check; changing the status alone would not be noticed
    // here.
    runtime->applicationDidBecomeActive();
    finishCheck();
    EXPECT_TRUE(interface.panels[1]->closed);
    EXPECT_EQ(controller().dragAssistant(), nullptr);
    EXPECT_EQ(window().status, onlyAccessibility);
    EXPECT_EQ(application.terminations, 0);

    // So does granting both, whatever the assistant was for.
    interface.windowCallbacks.allow(PermissionKind::screenshots);
    status = PermissionStatusSnapshot{true, true};
    runtime->applicationDidBecomeActive();
    finishCheck();
    EXPECT_TRUE(interface.panels[2]->closed);
    EXPECT_EQ(controller().dragAssistantPermission(), std::nullopt);
}

TEST_F(RuntimeFixture, WithoutAnInitialPermissionTheLastWindowClosedEndsTheApplication) {
    launch(std::nullopt);
    interface.windowCallbacks.allow(PermissionKind::accessibility);
    // The assistant needs a settings window to attach to before it can show.
    desktop.showSettings(300, 200);
    application.advance(200ms);  // the assistant is showing
    window().close();             // the user closes the window with the assistant still up
    // Closing the window is not enough while a panel is visible; the end comes only when the last
    // of the two goes, here the panel.
    EXPECT_EQ(application.terminations, 0);
    interface.panelCloseButtons.back()();  // now nothing is left showing
    EXPECT_EQ(application.terminations, 1);
}

TEST_F(RuntimeFixture, WithAnInitialPermissionTheWindowStaysHiddenAndTheAssistantLeads) {
    launch(PermissionKind::accessibility);
    EXPECT_FALSE(window().visible);
    // Exactly one event: for accessibility the page is opened without a request before it.
    EXPECT_EQ(desktop.events, (std::vector<std::string>{std::string("open ") + accessibilitySettingsURL}));
    ASSERT_TRUE(controller().dragAssistant());
    // The check is already queued, but it has not run on the worker.
    EXPECT_EQ(probes, 0);
    finishCheck();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(window().status, noneGranted);  // built, though hidden

    desktop.showSettings(300, 200);
    // Long enough for the panel to show and for a follow step to ask for another check, which then
    // waits for finishCheck().
    application.advance(350ms);
    EXPECT_TRUE(interface.panel().visible);
    EXPECT_EQ(application.terminations, 0);

    // Another permission granted does not end anything.
    status = onlyScreenshots;
    finishCheck();  // the refresh the follow step asked for
    EXPECT_EQ(application.terminations, 0);

    status = onlyAccessibility;
    // With an initial permission no activation is needed: the follow step in this span asks for
    // the check that sees the new grant, closes the panel and ends the application.
    application.advance(350ms);
    finishCheck();
    EXPECT_TRUE(interface.panel().closed);
    EXPECT_EQ(controller().dragAssistant(), nullptr);
    EXPECT_EQ(application.terminations, 1);
}

TEST_F(RuntimeFixture, ScreenRecordingIsRequestedBeforeItsPageOpens) {
    launch(PermissionKind::screenshots);
    EXPECT_EQ(desktop.events, (std::vector<std::string>{"request screen capture",
                                                         std::string("open ") + screenRecordingSettingsURL}));
}

TEST_F(RuntimeFixture, WithAnInitialPermissionTheOnboardingEndsWhenTheAssistantCloses) {
    launch(PermissionKind::screenshots);
    // No check has been finished here, so the end comes from the closing alone and not from a
    // granted permission.
    interface.panelCloseButtons.back()();
    EXPECT_EQ(application.terminations, 1);
}

TEST_F(RuntimeFixture, AnInitialPermissionAlreadyGrantedEndsAtTheFirstCheck) {
    // Set before the launch, yet the assistant still opens, because nothing is known until the
    // first probe answers; that answer then closes it.
    status = onlyScreenshots;
    launch(PermissionKind::screenshots);
    finishCheck();
    EXPECT_TRUE(interface.panel().closed);
    EXPECT_EQ(application.terminations, 1);
}

TEST_F(RuntimeFixture, WithAnInitialPermissionClosingTheWindowEndsNothing) {
    launch(PermissionKind::accessibility);
    // The window starts hidden in this mode, so it has to be shown before it can be closed.
    window().show();
    window().close();
    EXPECT_EQ(application.terminations, 0);
}

TEST(PermissionViewContent, HeadingSubheadingAndBodyFollowTheStatus) {
    using Body = PermissionViewContent::Body;
    struct Case {
        std::optional<PermissionStatusSnapshot> status;
        PermissionViewContent expected;
    };
    // No status at all means checking, which differs from a status with nothing granted. The
    // missing permissions are listed with accessibility first, and a granted one is left out: with
    // only accessibility granted, the list holds just screenshots.
    const Case cases[] = {
        {std::nullopt, {"Checking Computer Use", "Checking Accessibility and Screenshots.", Body::checking, {}}},
        {noneGranted,
         {"Enable Quillonix Computer Use", "Grant permissions so Quillonix can use apps when you ask.",
          Body::missingPermissions, {PermissionKind::accessibility, PermissionKind::screenshots}}},
        {onlyAccessibility,
         {"Enable Quillonix Computer Use", "Grant permissions so Quillonix can use apps when you ask.",
          Body::missingPermissions, {PermissionKind::screenshots}}},
        {onlyScreenshots,
         {"Enable Quillonix Computer Use", "Grant permissions so Quillonix can use apps when you ask.",
          Body::missingPermissions, {PermissionKind::accessibility}}},
        {bothGranted, {"Computer Use is Ready", "Quillonix can use local apps when you ask.", Body::ready, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PermissionViewContent::forStatus(c.status), c.expected);
    }
}

} // namespace
} // namespace quillonix::testing
