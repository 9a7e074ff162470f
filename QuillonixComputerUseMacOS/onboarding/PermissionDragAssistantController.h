#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionDragAssistantGeometry.h"
#include "host/PermissionKind.h"
#include "onboarding/OnboardingViews.h"
#include "onboarding/RepeatingTimer.h"
#include "platform/Application.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillonix {

namespace platform { class Platform; }

// Keeps the drag panel glued to the lower right corner of the System Settings
// window while that window can be seen, and ends the onboarding once the user
// has closed System Settings. Main thread only.
class PermissionDragAssistantController : public std::enable_shared_from_this<PermissionDragAssistantController> {
public:
    // Settings takes a moment to open and lay its window out; these attempts
    // catch it as soon as it is there without polling for long.
    static constexpr std::array<std::chrono::milliseconds, 8> firstPositioningDelays{
        std::chrono::milliseconds(120),  std::chrono::milliseconds(250),  std::chrono::milliseconds(400),
        std::chrono::milliseconds(650),  std::chrono::milliseconds(950),  std::chrono::milliseconds(1350),
        std::chrono::milliseconds(1800), std::chrono::milliseconds(2500)};
    static constexpr std::chrono::milliseconds followInterval{350};

    static std::shared_ptr<PermissionDragAssistantController> make(
        PermissionKind kind, std::optional<core::GeometryRect> fallbackVisibleFrame,
        std::function<void()> onRefreshPermissions, std::function<void()> onClose,
        platform::Application& application, platform::Platform& platform, OnboardingUserInterface& interface);

    ~PermissionDragAssistantController();
    PermissionDragAssistantController(const PermissionDragAssistantController&) = delete;
    PermissionDragAssistantController& operator=(const PermissionDragAssistantController&) = delete;

    void schedulePositionAndShow();
    // Replaces any follow timer with one that runs followStep every 0.35 s.
    void startFollowing();
    void followStep();
    void close();

    PermissionKind kind() const { return kind_; }
    bool isDismissed() const { return isDismissed_; }
    bool hasSeenSettingsWindow() const { return hasSeenSettingsWindow_; }
    bool isFollowing() const { return followTimer_ != nullptr; }
    bool isPanelVisible() const { return panel_ && panel_->isVisible(); }
    std::size_t pendingPositioningCount() const { return scheduledShowWorkItems_.size(); }
    const std::function<void()>& onClose() const { return onClose_; }

private:
    PermissionDragAssistantController(PermissionKind kind, std::optional<core::GeometryRect> fallbackVisibleFrame,
                                      std::function<void()> onRefreshPermissions, std::function<void()> onClose,
                                      platform::Application& application, platform::Platform& platform);

    void positioningAttempt(bool isLastAttempt);
    void placeAtSettingsWindow(const core::GeometryRect& settingsFrame);
    void show();
    void cancelPositioning();
    void stopFollowing();
    bool systemSettingsIsFrontmost();

    const PermissionKind kind_;
    const std::optional<core::GeometryRect> fallbackVisibleFrame_;
    const std::function<void()> onRefreshPermissions_;
    const std::function<void()> onClose_;
    bool hasSeenSettingsWindow_ = false;
    std::shared_ptr<RepeatingTimer> followTimer_;
    bool isDismissed_ = false;
    std::vector<std::shared_ptr<platform::DeferredTask>> scheduledShowWorkItems_;

    platform::Application& application_;
    platform::Platform& platform_;
    std::unique_ptr<PermissionDragAssistantPanel> panel_;
};

} // namespace quillonix
