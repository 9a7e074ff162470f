/*
 * Checks how the simulated desktop's System Settings window behaves as seen by the real locator
 * and the real drag assistant. Opening a settings page makes the window appear in front; the
 * locator then reports its frame, and the assistant places its panel against that frame. The
 * simulated platform and the virtual application are separate objects, so the tests change the
 * desktop directly and advance the application's clock to let the assistant notice.
 */
#include "onboarding/PermissionDragAssistantController.h"
#include "onboarding/SystemSettingsWindowLocator.h"
#include "permissions/SystemSettings.h"
#include "platform/simulated/DesktopFile.h"

#include "OnboardingTestDoubles.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

// Settings is closed until a settings page is opened; a Notes window is in
// front of where it will appear.
constexpr const char* desktopText = R"({
  "screens": [{"frame": [0, 0, 1920, 1080], "visibleFrame": [0, 25, 1920, 1055], "backingScale": 1, "displayNumber": 1}],
  "applications": [
    {"name": "Notes", "bundleId": "com.example.notes", "pid": 4001,
     "windows": [{"id": "notes.main", "number": 41, "bounds": [0, 0, 400, 300]}]},
    {"name": "System Settings", "bundleId": "com.apple.systempreferences", "pid": 4002,
     "windows": [{"id": "settings.main", "number": 42, "bounds": [560, 200, 780, 560], "open": false}]}
  ],
  "frontmost": 4001})";

// Each call builds a fresh desktop from the same text, so windows opened in one are not open in
// another.
std::unique_ptr<platform::simulated::SimulatedPlatform> simulatedPlatform(bool openSucceeds = true) {
    auto parsed = platform::simulated::parseDesktopDescription(desktopText);
    auto description = std::get<platform::simulated::DesktopDescription>(std::move(parsed));
    // Has to be set before the description is moved into the desktop.
    description.openURLSucceeds = openSucceeds;
    return std::make_unique<platform::simulated::SimulatedPlatform>(
        platform::simulated::SimulatedDesktop::make(std::move(description)),
        std::make_unique<platform::simulated::SimulatedClock>());
}

TEST(SimulatedSettingsWindow, OpensInFrontWithASettingsPageOnly) {
    auto platform = simulatedPlatform();
    auto& desktop = platform->desktop();
    EXPECT_EQ(SystemSettingsWindowLocator::systemSettingsWindowState(*platform), std::nullopt);

    // The settings scheme appears in this address, but not at its start, so no settings window may
    // open.
    openSystemSettings(platform->workspace(), "https://example.com/x-apple.systempreferences:");
    EXPECT_FALSE(desktop.isWindowOpen("settings.main"));

    openSystemSettings(platform->workspace(), accessibilitySettingsURL);
    EXPECT_TRUE(desktop.isWindowOpen("settings.main"));
    EXPECT_EQ(desktop.frontmostPid(), 4002);
    // Window 42 is now ahead of the Notes window, number 41, which was frontmost at the start.
    EXPECT_EQ(desktop.windowOrder().front(), 42u);
    // Bottom-left frame on the 1080-point-high screen, in front of everything.
    EXPECT_EQ(SystemSettingsWindowLocator::systemSettingsWindowState(*platform),
              (core::SystemSettingsWindowState{{560, 1080 - 200 - 560, 780, 560}, true}));

    // When opening a URL fails, the window has to stay closed even for a valid settings page.
    auto failing = simulatedPlatform(false);
    openSystemSettings(failing->workspace(), accessibilitySettingsURL);
    EXPECT_FALSE(failing->desktop().isWindowOpen("settings.main"));
}

TEST(SimulatedSettingsWindow, TheAssistantFollowsItAndEndsWhenItQuits) {
    auto platform = simulatedPlatform();
    VirtualTimeApplication application;
    FakeInterface interface;
    auto assistant = PermissionDragAssistantController::make(PermissionKind::screenshots, std::nullopt, [] {}, [] {},
                                                             application, *platform, interface);
    assistant->startFollowing();
    assistant->schedulePositionAndShow();
    // The page is opened after following has begun, so the assistant has to pick up a window that
    // was absent when it started.
    openSystemSettings(platform->workspace(), screenRecordingSettingsURL);
    application.advance(120ms);
    EXPECT_TRUE(interface.panel().visible);
    // The window's right edge is 560 + 780 = 1340, and less 390 and 18 this gives x = 932. Its
    // bottom edge is 1080 - 200 - 560 = 320 from the bottom of the screen, and 18 above that gives
    // y = 338.
    EXPECT_EQ(interface.panel().origin, (core::GeometryPoint{560 + 780 - 390 - 18, 1080 - 200 - 560 + 18}));

    application.advance(350ms);  // a follow step sees it
    platform->desktop().setTerminated(4002, true);  // the user quits System Settings
    // Quitting is not reported at once; the assistant finds out at a later follow step, once time
    // advances.
    EXPECT_EQ(application.terminations, 0);
    application.advance(350ms);
    EXPECT_EQ(application.terminations, 1);
}

} // namespace
} // namespace quillonix::testing
