#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"
#include "host/PermissionKind.h"
#include "onboarding/OnboardingViews.h"
#include "onboarding/PermissionDragAssistantController.h"
#include "permissions/PermissionStatusRefreshCoordinator.h"
#include "permissions/PostWork.h"
#include "platform/Application.h"

#include <memory>
#include <optional>

namespace quillonix {

namespace platform { class Platform; }

// The permission window's rules: which status to show, when to open and close
// the drag assistant, and when the onboarding is over. Main thread only,
// except that the status probe runs on the worker it is given.
class PermissionWindowController : public std::enable_shared_from_this<PermissionWindowController> {
public:
    static std::shared_ptr<PermissionWindowController> make(std::optional<PermissionKind> initialPermission,
                                                            bool terminateWhenDragAssistantCloses,
                                                            platform::Application& application,
                                                            platform::Platform& platform,
                                                            OnboardingUserInterface& interface, PostWork statusWorker,
                                                            PermissionStatusRefreshCoordinator::Probe statusProbe);

    // The window, made with callbacks that lead back here.
    void attachWindow(std::unique_ptr<PermissionWindowView> window);
    PermissionWindowView* window() const { return window_.get(); }
    // Told when the user closes the drag assistant in a mode that does not
    // end with it, since that may have been the last window showing.
    void setDragAssistantClosedByUser(std::function<void()> handler) { dragAssistantClosedByUser_ = std::move(handler); }

    // Coalesced: a check already under way answers this request too.
    void refreshPermissionStatus();
    void handlePermissionStatus(core::PermissionStatusSnapshot status);

    void showDragAssistant(PermissionKind kind);
    // "Allow" on a card: ask for the permission where asking exists, open its
    // Settings page, and bring up the drag assistant.
    void allow(PermissionKind kind);
    // "Done": closes the assistant and the window.
    void closeWindow();
    void closeDragAssistant();

    const std::shared_ptr<PermissionDragAssistantController>& dragAssistant() const { return dragAssistant_; }
    std::optional<PermissionKind> dragAssistantPermission() const { return dragAssistantPermission_; }
    std::optional<PermissionKind> initialPermission() const { return initialPermission_; }

private:
    PermissionWindowController(std::optional<PermissionKind> initialPermission,
                               bool terminateWhenDragAssistantCloses, platform::Application& application,
                               platform::Platform& platform, OnboardingUserInterface& interface);

    std::shared_ptr<PermissionDragAssistantController> dragAssistant_;
    std::optional<PermissionKind> dragAssistantPermission_;
    const std::optional<PermissionKind> initialPermission_;
    const bool terminateWhenDragAssistantCloses_;
    std::shared_ptr<PermissionStatusRefreshCoordinator> permissionStatusRefresh_;

    platform::Application& application_;
    platform::Platform& platform_;
    OnboardingUserInterface& interface_;
    std::unique_ptr<PermissionWindowView> window_;
    std::function<void()> dragAssistantClosedByUser_;
};

} // namespace quillonix
