#pragma once

#include "host/PermissionKind.h"
#include "onboarding/OnboardingViews.h"
#include "onboarding/PermissionWindowController.h"
#include "permissions/PermissionStatusRefreshCoordinator.h"
#include "permissions/PostWork.h"
#include "platform/Application.h"

#include <memory>
#include <optional>

namespace quillonix {

namespace platform { class Platform; }

// The application delegate of the onboarding modes. Without an initial
// permission it shows the permission window and lives as long as that
// window; with one, the window stays hidden and the drag assistant for that
// permission leads the way.
class PermissionRuntime final : public platform::ApplicationDelegate {
public:
    // `statusWorker` runs the (blocking) `statusProbe`.
    PermissionRuntime(std::optional<PermissionKind> initialPermission, platform::Application& application,
                      platform::Platform& platform, OnboardingUserInterface& interface, PostWork statusWorker,
                      PermissionStatusRefreshCoordinator::Probe statusProbe);

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    void applicationDidBecomeActive();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return !initialPermission_; }
    // One of our windows was closed; ends the application when none is left
    // showing and the mode allows it.
    void windowClosed();

    const std::shared_ptr<PermissionWindowController>& windowController() const { return windowController_; }

private:
    const std::optional<PermissionKind> initialPermission_;
    std::shared_ptr<PermissionWindowController> windowController_;

    platform::Application& application_;
    platform::Platform& platform_;
    OnboardingUserInterface& interface_;
    PostWork statusWorker_;
    PermissionStatusRefreshCoordinator::Probe statusProbe_;
};

} // namespace quillonix
