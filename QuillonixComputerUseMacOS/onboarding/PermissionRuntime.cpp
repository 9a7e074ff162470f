/*
 * Starts the onboarding and decides when it ends. Launch builds the window controller, wires the
 * window's callbacks to it, then either shows the window or goes straight to System Settings with
 * the drag assistant. Later activations ask for a new status check, and closed windows lead to
 * windowClosed.
 */
#include "onboarding/PermissionRuntime.h"

#include "permissions/SystemSettings.h"
#include "platform/Platform.h"
#include "platform/ScreenCapturePermission.h"

namespace quillonix {

PermissionRuntime::PermissionRuntime(std::optional<PermissionKind> initialPermission,
                                     platform::Application& application, platform::Platform& platform,
                                     OnboardingUserInterface& interface, PostWork statusWorker,
                                     PermissionStatusRefreshCoordinator::Probe statusProbe)
    : initialPermission_(initialPermission),
      application_(application),
      platform_(platform),
      interface_(interface),
      statusWorker_(std::move(statusWorker)),
      statusProbe_(std::move(statusProbe)) {}

void PermissionRuntime::applicationDidFinishLaunching() {
    auto controller = PermissionWindowController::make(initialPermission_, initialPermission_.has_value(),
                                                       application_, platform_, interface_, statusWorker_,
                                                       statusProbe_);
    // The controller will own the window that stores these callbacks, so a strong pointer here
    // would form a cycle. The callbacks capturing `this` need the runtime to outlive the window.
    const std::weak_ptr<PermissionWindowController> weak = controller;
    PermissionWindowCallbacks callbacks;
    callbacks.allow = [weak](PermissionKind kind) {
        if (const auto self = weak.lock()) self->allow(kind);
    };
    callbacks.done = [weak] {
        if (const auto self = weak.lock()) self->closeWindow();
    };
    callbacks.closed = [this] { windowClosed(); };
    callbacks.becameActive = [this] { applicationDidBecomeActive(); };
    controller->attachWindow(interface_.makePermissionWindow(std::move(callbacks)));
    controller->setDragAssistantClosedByUser([this] { windowClosed(); });
    windowController_ = controller;

    if (!initialPermission_) {
        controller->window()->show();
    } else {
        if (*initialPermission_ == PermissionKind::screenshots) {
            platform_.screenCapturePermission().request();
        }
        openSystemSettings(platform_.workspace(), systemSettingsURL(*initialPermission_));
        controller->showDragAssistant(*initialPermission_);
    }
    // Comes last, when the window and any assistant exist for the result to act on.
    controller->refreshPermissionStatus();
}

void PermissionRuntime::applicationWillTerminate() {
    if (windowController_) {
        windowController_->closeDragAssistant();
    }
}

void PermissionRuntime::applicationDidBecomeActive() {
    if (windowController_) {
        windowController_->refreshPermissionStatus();
    }
}

void PermissionRuntime::windowClosed() {
    // With an initial permission this does nothing; the controller ends the application itself
    // when the assistant closes.
    if (!applicationShouldTerminateAfterLastWindowClosed() || !windowController_) {
        return;
    }
    const auto* window = windowController_->window();
    const auto& assistant = windowController_->dragAssistant();
    // The controller can still hold an assistant that was dismissed, so the pointer alone proves
    // nothing. If the window closes while the panel is visible, the application stays up until the
    // assistant's close handler calls here again.
    const bool assistantShowing = assistant && !assistant->isDismissed() && assistant->isPanelVisible();
    if ((!window || !window->isVisible()) && !assistantShowing) {
        application_.terminate();
    }
}

} // namespace quillonix
