/*
 * Keeps a floating panel placed by the System Settings window. schedulePositionAndShow queues
 * tries to show the panel for the first time, and startFollowing runs followStep on a timer to
 * move, hide or show it; both look the window up anew each time. close sets isDismissed_, which
 * nothing here clears, so a closed assistant stays closed. Queued work holds weak pointers, so
 * waiting tasks don't keep the assistant alive.
 */
#include "onboarding/PermissionDragAssistantController.h"

#include "onboarding/SystemSettingsWindowLocator.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

namespace quillonix {
namespace {

using Geometry = core::PermissionDragAssistantGeometry;

} // namespace

// The panel is made after the shared_ptr exists, because its callback needs a weak pointer to the
// assistant.
std::shared_ptr<PermissionDragAssistantController> PermissionDragAssistantController::make(
    PermissionKind kind, std::optional<core::GeometryRect> fallbackVisibleFrame,
    std::function<void()> onRefreshPermissions, std::function<void()> onClose, platform::Application& application,
    platform::Platform& platform, OnboardingUserInterface& interface) {
    std::shared_ptr<PermissionDragAssistantController> controller(new PermissionDragAssistantController(
        kind, fallbackVisibleFrame, std::move(onRefreshPermissions), std::move(onClose), application, platform));
    // The panel's close button closes the assistant, then tells whoever asked
    // to be told; it must not keep the assistant alive.
    controller->panel_ = interface.makeDragAssistantPanel(
        kind, [weak = std::weak_ptr<PermissionDragAssistantController>(controller)] {
            const auto assistant = weak.lock();
            if (!assistant) {
                return;
            }
            assistant->close();
            // close itself doesn't call onClose_, so the owner hears of it only when the panel's
            // button was used. The locked pointer keeps the assistant alive while onClose_ runs,
            // even if that drops the last other reference.
            if (assistant->onClose_) {
                assistant->onClose_();
            }
        });
    return controller;
}

PermissionDragAssistantController::PermissionDragAssistantController(
    PermissionKind kind, std::optional<core::GeometryRect> fallbackVisibleFrame,
    std::function<void()> onRefreshPermissions, std::function<void()> onClose, platform::Application& application,
    platform::Platform& platform)
    : kind_(kind),
      fallbackVisibleFrame_(fallbackVisibleFrame),
      onRefreshPermissions_(std::move(onRefreshPermissions)),
      onClose_(std::move(onClose)),
      application_(application),
      platform_(platform) {}

PermissionDragAssistantController::~PermissionDragAssistantController() {
    cancelPositioning();
    stopFollowing();
}

// The tries are queued together, each with its own delay; with three delays, tries 0 and 1 would
// pass false and try 2 true. Cancelling first makes a second call restart the series instead of
// doubling it.
void PermissionDragAssistantController::schedulePositionAndShow() {
    cancelPositioning();
    for (std::size_t attempt = 0; attempt < firstPositioningDelays.size(); ++attempt) {
        const bool isLastAttempt = attempt + 1 == firstPositioningDelays.size();
        scheduledShowWorkItems_.push_back(application_.postAfter(
            firstPositioningDelays[attempt], [weak = weak_from_this(), isLastAttempt] {
                if (const auto assistant = weak.lock()) {
                    assistant->positioningAttempt(isLastAttempt);
                }
            }));
    }
}

void PermissionDragAssistantController::positioningAttempt(bool isLastAttempt) {
    // Once the panel is showing, later tries end here; they are not cancelled.
    if (isDismissed_ || !panel_ || panel_->isVisible()) {
        return;
    }
    if (const auto settings = SystemSettingsWindowLocator::systemSettingsWindowState(platform_);
        settings && settings->visible) {
        placeAtSettingsWindow(settings->frame);
        show();
        return;
    }
    // Settings is in front but its window never qualified (still opening, or
    // an unexpected size): put the panel where the user is looking anyway.
    if (isLastAttempt && systemSettingsIsFrontmost()) {
        std::optional<core::GeometryRect> frame = fallbackVisibleFrame_;
        if (!frame) {
            frame = SystemSettingsWindowLocator::mainScreenVisibleFrame(platform_.screens());
        }
        panel_->setOrigin(Geometry::panelOriginInFallbackFrame(frame.value_or(Geometry::noScreenFrame)));
        show();
    }
}

// When no window is found, the step hides the panel if none was seen before, since Settings may
// still be opening, and quits the application if one was.
void PermissionDragAssistantController::followStep() {
    if (isDismissed_) {
        return;
    }
    if (!panel_) {
        stopFollowing();
        return;
    }
    const auto settings = SystemSettingsWindowLocator::systemSettingsWindowState(platform_);
    if (!settings) {
        if (hasSeenSettingsWindow_) {
            // The user closed System Settings: the onboarding is over.
            application_.terminate();
        } else if (panel_->isVisible()) {
            panel_->orderOut();
        }
        return;
    }
    // Set before the visibility check: a window that exists but isn't visible counts as seen, so
    // its later disappearance ends the application.
    hasSeenSettingsWindow_ = true;
    if (!settings->visible) {
        if (panel_->isVisible()) {
            panel_->orderOut();
        }
        return;
    }
    if (onRefreshPermissions_) {
        onRefreshPermissions_();
    }
    // The refresh may have closed us.
    if (isDismissed_) {
        return;
    }
    placeAtSettingsWindow(settings->frame);
    // Runs on each step that gets this far, so it also brings back a panel that an earlier step
    // hid.
    panel_->orderFront();
}

void PermissionDragAssistantController::startFollowing() {
    // Ends a timer that is still running, so a second call doesn't leave two of them stepping.
    stopFollowing();
    followTimer_ = RepeatingTimer::start(application_, followInterval, [weak = weak_from_this()] {
        if (const auto assistant = weak.lock()) {
            assistant->followStep();
        }
    });
}

void PermissionDragAssistantController::close() {
    // The refresh callback can lead here in the middle of followStep; the flag is what makes that
    // step return instead of showing the panel again.
    isDismissed_ = true;
    cancelPositioning();
    stopFollowing();
    if (panel_) {
        panel_->close();
    }
}

// Needs a panel: both callers check panel_ first.
void PermissionDragAssistantController::placeAtSettingsWindow(const core::GeometryRect& settingsFrame) {
    auto& screens = platform_.screens();
    panel_->setOrigin(Geometry::panelOriginAtSettingsWindow(settingsFrame, SystemSettingsWindowLocator::screens(screens),
                                                            SystemSettingsWindowLocator::mainScreenVisibleFrame(screens)));
}

void PermissionDragAssistantController::show() {
    if (!isDismissed_) {
        panel_->orderFront();
    }
}

void PermissionDragAssistantController::cancelPositioning() {
    for (const auto& task : scheduledShowWorkItems_) {
        task->cancel();
    }
    scheduledShowWorkItems_.clear();
}

void PermissionDragAssistantController::stopFollowing() {
    if (followTimer_) {
        followTimer_->invalidate();
        followTimer_.reset();
    }
}

// Either bundle id counts; a frontmost application without one is not taken for Settings.
bool PermissionDragAssistantController::systemSettingsIsFrontmost() {
    const auto frontmost = platform_.workspace().frontmostApplication();
    return frontmost && frontmost->bundleIdentifier &&
           (*frontmost->bundleIdentifier == "com.apple.systempreferences" ||
            *frontmost->bundleIdentifier == "com.apple.SystemSettings");
}

} // namespace quillonix
