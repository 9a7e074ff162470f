#include "windows/WindowChoice.h"

#include "QuillonixComputerUseMacOSCore/PermissionTrustSettling.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/ScreenCapturePermission.h"
#include "protocol/ProviderError.h"
#include "platform/AXElementReads.h"
#include "windows/WindowScreenshot.h"
#include "windows/WindowSelection.h"

namespace quillonix {

WindowChoice::WindowChoice(platform::Platform& platform) : platform_(platform) {}

bool WindowChoice::screenCapturePermitted() {
    platform::Clock& clock = platform_.clock();
    platform::ScreenCapturePermission& permission = platform_.screenCapturePermission();
    // Pauses go through the platform clock, and preflight() is the condition being waited for.
    return core::PermissionTrustSettling::settle(
               screenCapturePollTimeoutMs, screenCapturePollIntervalMs,
               [&](std::chrono::milliseconds pause) { clock.sleep(pause); }, [&] { return permission.preflight(); })
        .settled;
}

ObservedWindow WindowChoice::choose(const platform::AXElement& appElement, const AppDescriptor& app,
                                    bool includeScreenshot, std::optional<std::uint32_t> windowId,
                                    std::optional<std::int64_t> windowIndex, bool restoreWindow) {
    platform::Accessibility& accessibility = platform_.accessibility();
    WindowSelection selection(platform_);

    // One window-server query serves both the visible-window count and the choice.
    const std::vector<WindowCandidate> candidates = WindowCapture::candidates(platform_.windowServer(), app.pid);
    const platform::AXElement focused = selection.focusedWindow(appElement, app, candidates.size(), restoreWindow);
    // With no readable title on the focused window, the application name becomes the hint, so
    // resolve() is given one in either case.
    const std::string titleHint = AXElementReads::stringAttribute(accessibility, focused, "AXTitle").value_or(app.name);

    // The permission is checked only if a screenshot is wanted, so false here can also mean that
    // none was requested.
    const bool permitted = includeScreenshot && screenCapturePermitted();
    // Left empty, this function object tests false in resolve(), which then returns the window
    // without an image.
    WindowCapture::ImageCapture captureImage;
    if (permitted) {
        captureImage = [this](std::uint32_t id, const platform::Rect& bounds) {
            return WindowScreenshotCapture(platform_).captureImage(id, bounds);
        };
    }
    std::optional<WindowCapture> capture =
        WindowCapture::resolve(candidates, titleHint, windowId, windowIndex, captureImage);
    // Reached with no candidates at all, and also when the given id or index fits none of them.
    if (!capture) {
        throw ProviderError::coded("window_not_found", "app '" + app.name + "' has no on-screen window");
    }

    // Tells the matching step whether the caller named a window or accepted the default choice.
    const bool explicitTarget = windowId.has_value() || windowIndex.has_value();
    const std::optional<platform::AXElement> window =
        selection.matchingWindow(appElement, *capture, focused, explicitTarget);
    if (!window) {
        throw ProviderError::coded("window_not_found",
                                   "could not match accessibility window to requested window; run get-app-state "
                                   "again or retry without a window selector");
    }

    // The accessibility title comes first, then the window server's, then the application name.
    // This must be built before the capture is moved into the result below.
    std::string title = AXElementReads::stringAttribute(accessibility, *window, "AXTitle")
                            .value_or(capture->title.value_or(app.name));
    return ObservedWindow{*window, std::move(*capture), std::move(title), permitted};
}

} // namespace quillonix
