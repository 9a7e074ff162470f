/*
 * Drives the drag assistant's controller in virtual time against a fake desktop and a fake
 * interface, so its scheduled work runs when a test advances the clock. Two kinds of step act on
 * the panel: a follow step every 350 ms, which tracks Settings, hides the panel or ends the
 * application, and positioning attempts, of which those at 0.65 s and 2.5 s are pinned here. Tests
 * arrange the desktop, call start(), advance to a due time and read the panel's state and the
 * callback counters.
 */
#include "onboarding/PermissionDragAssistantController.h"

#include "OnboardingTestDoubles.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

using core::GeometryPoint;
using core::GeometryRect;

// Declaration order matters: desktop refers into platform, and assistant comes last so that it is
// destroyed first, while the objects and counters it was given still exist.
struct AssistantFixture : ::testing::Test {
    VirtualTimeApplication application;
    OnboardingTestPlatform platform;
    OnboardingTestDesktop& desktop = platform.desktop;
    FakeInterface interface;
    int refreshes = 0;
    int closes = 0;
    std::shared_ptr<PermissionDragAssistantController> assistant;

    void start(std::optional<GeometryRect> fallback = GeometryRect{0, 0, 1440, 875}) {
        assistant = PermissionDragAssistantController::make(
            PermissionKind::accessibility, fallback, [this] { ++refreshes; }, [this] { ++closes; }, application,
            platform, interface);
        assistant->startFollowing();
        assistant->schedulePositionAndShow();
    }
};

// Settings at 300, 200 (top-left), 780 x 560, on a 900-point-high screen:
// its bottom-left frame is 300, 140; the panel goes 18 inside its lower
// right corner.
const GeometryPoint besideSettings{300 + 780 - 390 - 18, 140 + 18};

TEST_F(AssistantFixture, ShowsAtTheFirstAttemptThatFindsSettings) {
    start();
    // Each follow step hides a panel while Settings has not been seen, so
    // what shows the panel early is a positioning attempt.
    application.advance(500ms);
    EXPECT_FALSE(interface.panel().visible);
    desktop.showSettings(300, 200);
    application.advance(149ms);  // 0.649 s: the attempt due at 0.65 s has not run, nor has a follow step
    EXPECT_FALSE(interface.panel().visible);
    application.advance(1ms);
    EXPECT_TRUE(interface.panel().visible);
    EXPECT_EQ(interface.panel().origin, besideSettings);
}

TEST_F(AssistantFixture, LastAttemptFallsBackOnlyWhenSettingsIsFrontmost) {
    desktop.frontmostBundleId = "com.apple.systempreferences";
    start(GeometryRect{0, 40, 1440, 835});
    application.advance(2499ms);
    EXPECT_FALSE(interface.panel().visible);
    application.advance(1ms);
    EXPECT_TRUE(interface.panel().visible);
    // Centred in the fallback frame, (1440 - 390) / 2 = 525, and 24 above its bottom, 40 + 24 =
    // 64.
    EXPECT_EQ(interface.panel().origin, (GeometryPoint{525, 64}));

    for (const std::optional<std::string>& front : {std::optional<std::string>("com.example.notes"),
                                                    std::optional<std::string>()}) {
        desktop.frontmostBundleId = front;
        // start() drops the assistant of the round before, and steps scheduled for one that is
        // gone do nothing, so only the new one acts.
        start();
        application.advance(2500ms);
        EXPECT_EQ(interface.panel().frontOrders, 0) << front.value_or("no frontmost application");
    }
}

TEST_F(AssistantFixture, FallbackWithoutAFrameUsesTheMainScreenThenTheDefaultFrame) {
    desktop.frontmostBundleId = "com.apple.SystemSettings";
    start(std::nullopt);
    application.advance(2500ms);
    EXPECT_EQ(interface.panel().origin, (GeometryPoint{525, 24}));  // main screen 0, 0, 1440 x 875

    // With no frame given and no screen to ask, the default frame gives (900 - 390) / 2 = 255.
    desktop.screenList.clear();
    start(std::nullopt);
    application.advance(2500ms);
    EXPECT_EQ(interface.panel().origin, (GeometryPoint{255, 24}));  // 900 x 700
}

TEST_F(AssistantFixture, FollowsSettingsHidesWhileCoveredAndEndsWhenSettingsCloses) {
    start();
    desktop.showSettings(300, 200);
    application.advance(350ms);  // the first follow step
    EXPECT_TRUE(interface.panel().visible);
    EXPECT_EQ(interface.panel().origin, besideSettings);
    EXPECT_EQ(refreshes, 1);

    desktop.showSettings(100, 100);  // moved
    application.advance(350ms);
    EXPECT_EQ(interface.panel().origin, (GeometryPoint{100 + 780 - 390 - 18, 240 + 18}));
    // The attempt due at 0.65 s also fell in this stretch, yet the count rose by one: the refresh
    // belongs to the follow step.
    EXPECT_EQ(refreshes, 2);

    // Windows are listed front to back, so Notes covers Settings. Settings is still in the list,
    // which is why the panel hides and the application goes on.
    desktop.windowList = nlohmann::json::array({OnboardingTestDesktop::window("Notes", 0, 0, 1440, 900),
                                                 OnboardingTestDesktop::window("System Settings", 100, 100, 780, 560)});
    application.advance(350ms);
    EXPECT_FALSE(interface.panel().visible);
    EXPECT_EQ(refreshes, 2);  // no refresh while Settings cannot be seen

    desktop.showSettings(100, 100);
    application.advance(350ms);
    EXPECT_TRUE(interface.panel().visible);

    EXPECT_EQ(application.terminations, 0);
    // Settings was seen before and is now missing from the list; it takes both to end the
    // application.
    desktop.windowList = nlohmann::json::array();
    application.advance(350ms);
    EXPECT_EQ(application.terminations, 1);
}

TEST_F(AssistantFixture, SettingsThatNeverAppearedEndsNothing) {
    start();
    // Long enough for the last attempt at 2.5 s and 28 follow steps.
    application.advance(10s);
    EXPECT_EQ(application.terminations, 0);
    EXPECT_FALSE(interface.panel().visible);
    EXPECT_FALSE(assistant->hasSeenSettingsWindow());
}

TEST_F(AssistantFixture, CloseCancelsEveryPendingStep) {
    start();
    application.advance(200ms);
    assistant->close();
    EXPECT_EQ(assistant->pendingPositioningCount(), 0u);
    EXPECT_FALSE(assistant->isFollowing());
    EXPECT_TRUE(interface.panel().closed);

    // A visible Settings and the frontmost fallback could each bring the panel up now, so a step
    // that survived close() would show.
    desktop.frontmostBundleId = "com.apple.systempreferences";
    desktop.showSettings(300, 200);
    application.advance(5s);
    EXPECT_EQ(interface.panel().frontOrders, 0);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(closes, 0);  // closing from our side is not the user closing it

    // A step that was already on its way when the assistant closed does nothing.
    assistant->followStep();
    EXPECT_EQ(interface.panel().frontOrders, 0);
}

TEST_F(AssistantFixture, TheCloseButtonClosesAndTells) {
    start();
    interface.panelCloseButtons.back()();
    EXPECT_TRUE(assistant->isDismissed());
    EXPECT_TRUE(interface.panel().closed);
    EXPECT_EQ(closes, 1);
}

TEST_F(AssistantFixture, StepsScheduledForAnAssistantThatIsGoneDoNothing) {
    start();
    desktop.showSettings(300, 200);
    // Kept so that its counter can be read after the reset. A scheduled step that owned the
    // assistant would keep it alive, and the panel would come up at the first follow step.
    const auto panel = interface.panels.back();
    assistant.reset();
    application.advance(3s);
    EXPECT_EQ(panel->frontOrders, 0);
}

} // namespace
} // namespace quillonix::testing
