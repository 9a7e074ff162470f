/*
 * Turns status results and user actions into window rebuilds, drag assistant changes and the end
 * of the application. make connects the status refresh, whose results arrive in
 * handlePermissionStatus by way of the main run loop; the window is attached afterwards because
 * its callbacks need the controller. The assistant and the permission it serves are set together
 * in showDragAssistant and cleared together when the controller closes it.
 */
#include "onboarding/PermissionWindowController.h"

#include "permissions/SystemSettings.h"
#include "platform/Platform.h"
#include "platform/ScreenCapturePermission.h"

namespace quillonix {
namespace {

bool isGranted(const core::PermissionStatusSnapshot& status, PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return status.accessibilityGranted;
    case PermissionKind::screenshots:
        return status.screenshotsGranted;
    }
    // An unknown kind counts as not granted, so it never closes the assistant or ends the
    // onboarding.
    return false;
}

} // namespace

std::shared_ptr<PermissionWindowController> PermissionWindowController::make(
    std::optional<PermissionKind> initialPermission, bool terminateWhenDragAssistantCloses,
    platform::Application& application, platform::Platform& platform, OnboardingUserInterface& interface,
    PostWork statusWorker, PermissionStatusRefreshCoordinator::Probe statusProbe) {
    std::shared_ptr<PermissionWindowController> controller(new PermissionWindowController(
        initialPermission, terminateWhenDragAssistantCloses, application, platform, interface));
    // Captures the application by reference, so it must outlive any status work still queued.
    PostWork mainThread = [&application](std::function<void()> work) { application.postToMain(std::move(work)); };
    // The handler is already on the main thread; it still goes through the
    // run loop once more, so a status never changes the window in the middle
    // of whatever main-thread work is running.
    controller->permissionStatusRefresh_ = PermissionStatusRefreshCoordinator::make(
        std::move(statusWorker), mainThread, std::move(statusProbe),
        [weak = std::weak_ptr<PermissionWindowController>(controller), &application](
            core::PermissionStatusSnapshot status) {
            application.postToMain([weak, status] {
                if (const auto self = weak.lock()) {
                    self->handlePermissionStatus(status);
                }
            });
        });
    return controller;
}

PermissionWindowController::PermissionWindowController(std::optional<PermissionKind> initialPermission,
                                                       bool terminateWhenDragAssistantCloses,
                                                       platform::Application& application,
                                                       platform::Platform& platform,
                                                       OnboardingUserInterface& interface)
    : initialPermission_(initialPermission),
      terminateWhenDragAssistantCloses_(terminateWhenDragAssistantCloses),
      application_(application),
      platform_(platform),
      interface_(interface) {}

void PermissionWindowController::attachWindow(std::unique_ptr<PermissionWindowView> window) {
    window_ = std::move(window);
}

void PermissionWindowController::refreshPermissionStatus() { permissionStatusRefresh_->refresh(); }

void PermissionWindowController::handlePermissionStatus(core::PermissionStatusSnapshot status) {
    // With an initial permission, only that one matters. If it is Accessibility and the status has
    // Accessibility granted but Screenshots not, the onboarding still ends here, without
    // rebuilding the window.
    if (initialPermission_ && isGranted(status, *initialPermission_)) {
        if (dragAssistant_) {
            // The local pointer keeps the assistant alive through close and onClose, while the
            // emptied member keeps code called from them from finding it again.
            const auto assistant = std::move(dragAssistant_);
            dragAssistant_.reset();
            dragAssistantPermission_.reset();
            assistant->close();
            // This handler ends the application when the controller was made to terminate with the
            // assistant.
            if (assistant->onClose()) {
                assistant->onClose()();
            }
        } else {
            // No assistant is left to report its closing, so the termination is requested
            // directly.
            dragAssistantPermission_.reset();
            if (terminateWhenDragAssistantCloses_) {
                application_.terminate();
            }
        }
        return;
    }
    // The assistant has done its job once its own permission is held, even if the other is still
    // missing. closeDragAssistant does not invoke onClose itself, and the window goes on to show
    // what remains.
    if (dragAssistantPermission_ && isGranted(status, *dragAssistantPermission_)) {
        closeDragAssistant();
    }
    if (status.accessibilityGranted && status.screenshotsGranted) {
        closeDragAssistant();
    }
    // Repeated checks with the same result, such as one on each activation, leave the window as it
    // is.
    if (window_ && window_->permissionStatus() != status) {
        window_->build(status);
    }
}

void PermissionWindowController::showDragAssistant(PermissionKind kind) {
    if (dragAssistant_) {
        dragAssistant_->close();
    }
    dragAssistantPermission_ = kind;
    const std::optional<core::GeometryRect> fallback = window_ ? window_->screenVisibleFrame() : std::nullopt;
    // The controller owns the assistant, which stores both callbacks; capturing the controller
    // strongly would keep the two alive forever.
    const std::weak_ptr<PermissionWindowController> weak = weak_from_this();
    dragAssistant_ = PermissionDragAssistantController::make(
        kind, fallback,
        [weak] {
            if (const auto self = weak.lock()) {
                self->refreshPermissionStatus();
            }
        },
        [weak] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // Either the onboarding ends with the assistant, or the handler is told so that it can
            // check whether another window is still showing.
            if (self->terminateWhenDragAssistantCloses_) {
                self->application_.terminate();
            } else if (self->dragAssistantClosedByUser_) {
                self->dragAssistantClosedByUser_();
            }
        },
        application_, platform_, interface_);
    // An assistant that is already dismissed gets neither a follow timer nor positioning attempts.
    if (!dragAssistant_->isDismissed()) {
        dragAssistant_->startFollowing();
        dragAssistant_->schedulePositionAndShow();
    }
}

void PermissionWindowController::allow(PermissionKind kind) {
    // Only Screenshots has a request to make first; Accessibility goes straight to its Settings
    // page.
    if (kind == PermissionKind::screenshots) {
        platform_.screenCapturePermission().request();
    }
    openSystemSettings(platform_.workspace(), systemSettingsURL(kind));
    showDragAssistant(kind);
}

void PermissionWindowController::closeDragAssistant() {
    // The member is emptied before close runs, as in handlePermissionStatus. Calling this without
    // an assistant is harmless and still clears the permission.
    if (const auto assistant = std::move(dragAssistant_)) {
        dragAssistant_.reset();
        assistant->close();
    }
    dragAssistantPermission_.reset();
}

void PermissionWindowController::closeWindow() {
    // The assistant goes first so that, when the window reports its closing, the runtime finds no
    // panel showing and can end the application.
    closeDragAssistant();
    if (window_) {
        window_->close();
    }
}

} // namespace quillonix
