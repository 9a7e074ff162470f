#include "windows/WindowSelection.h"

#include "QuillonixComputerUseMacOSCore/PermissionTrustSettling.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "protocol/ProviderError.h"
#include "platform/AXElementReads.h"
#include "windows/WindowElementReads.h"
#include "windows/WindowRecovery.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quillonix {

namespace {

// Pairing by geometry needs most of the smaller of the two areas shared.
constexpr double minimumOverlap = 0.75;

// An application that does not answer fails its reads with "cannot
// complete" (macOS: kAXErrorCannotComplete) rather than with a missing value.
bool notResponding(platform::Accessibility& accessibility, const platform::AXElement& appElement) {
    return accessibility.copyAttributeValue(appElement, "AXRole").status == platform::axstatus::cannotComplete;
}

ProviderError notRespondingError(const AppDescriptor& app) {
    return ProviderError::coded("accessibility_error", "app '" + app.name +
                                                           "' is not responding to accessibility requests; try "
                                                           "again when it responds");
}

// List order decides between several matches: the first one wins, and an empty list gives nothing.
std::optional<platform::AXElement> firstWhere(const std::vector<platform::AXElement>& windows, const auto& predicate) {
    const auto found = std::find_if(windows.begin(), windows.end(), predicate);
    if (found == windows.end()) return std::nullopt;
    return *found;
}

} // namespace

WindowSelection::WindowSelection(platform::Platform& platform) : platform_(platform) {}

// Only a definite true for AXMinimized rules a window out, so one whose minimised state cannot be
// read still counts as usable. The role is stricter: anything that does not read as AXWindow is
// refused.
bool WindowSelection::usableWindow(const platform::AXElement& element) {
    platform::Accessibility& accessibility = platform_.accessibility();
    if (AXElementReads::stringAttribute(accessibility, element, "AXRole") != "AXWindow") return false;
    return WindowElementReads::booleanAttribute(accessibility, element, "AXMinimized") != true;
}

std::optional<platform::AXElement> WindowSelection::focusedSystemWindow(const platform::AXElement& systemWide,
                                                                        const AppDescriptor& app) {
    platform::Accessibility& accessibility = platform_.accessibility();
    const std::optional<platform::AXElement> focusedApp =
        WindowElementReads::elementAttribute(accessibility, systemWide, "AXFocusedApplication");
    if (!focusedApp) return std::nullopt;
    const platform::AXResult<int> pid = accessibility.getPid(*focusedApp);
    // The system-wide focus may belong to another application, so its process is compared first;
    // without this the lookup below could hand back a foreign window.
    if (!pid.ok() || *pid.value != app.pid) return std::nullopt;

    const auto usable = [&](const platform::AXElement& window) { return usableWindow(window); };
    if (auto window = WindowElementReads::elementAttribute(accessibility, systemWide, "AXFocusedWindow");
        window && usable(*window)) {
        return window;
    }
    if (auto window = WindowElementReads::elementAttribute(accessibility, *focusedApp, "AXFocusedWindow");
        window && usable(*window)) {
        return window;
    }
    const std::optional<std::vector<platform::AXElement>> windows =
        AXElementReads::copyArray(accessibility, *focusedApp, "AXWindows");
    if (!windows) return std::nullopt;
    return firstWhere(*windows, usable);
}

std::optional<platform::AXElement> WindowSelection::lookupUsableWindow(const platform::AXElement& systemWide,
                                                                       const platform::AXElement& appElement,
                                                                       const AppDescriptor& app) {
    if (auto window = focusedSystemWindow(systemWide, app)) return window;
    platform::Accessibility& accessibility = platform_.accessibility();
    const auto usable = [&](const platform::AXElement& window) { return usableWindow(window); };
    // Reached when app is not the focused application or showed no usable window there; going
    // through appElement does not depend on which application has the focus.
    if (auto window = WindowElementReads::elementAttribute(accessibility, appElement, "AXFocusedWindow");
        window && usable(*window)) {
        return window;
    }
    const std::optional<std::vector<platform::AXElement>> windows =
        AXElementReads::copyArray(accessibility, appElement, "AXWindows");
    if (!windows) return std::nullopt;
    return firstWhere(*windows, usable);
}

platform::AXElement WindowSelection::focusedWindow(const platform::AXElement& appElement, const AppDescriptor& app,
                                                   std::size_t visibleWindowCount, bool allowRecovery) {
    const platform::AXElement systemWide = platform_.accessibility().createSystemWide();
    if (auto window = lookupUsableWindow(systemWide, appElement, app)) return *window;
    // Neither bringing it forward nor waiting makes it answer sooner.
    if (notResponding(platform_.accessibility(), appElement)) throw notRespondingError(app);
    if (allowRecovery) {
        WindowRecovery(platform_).recoverWindow(app, std::nullopt, std::nullopt);
        if (auto window = lookupUsableWindow(systemWide, appElement, app)) return *window;
    }
    if (visibleWindowCount < 1) {
        throw ProviderError::coded("window_not_found",
                                   "app '" + app.name +
                                       "' has no accessibility window; make sure the app has a visible window, "
                                       "then retry with --restore-window.");
    }

    // Windows are on screen but their elements are not reachable yet: the
    // accessibility API often answers late right after launch or a grant.
    std::optional<platform::AXElement> found;
    platform::Clock& clock = platform_.clock();
    const core::PermissionTrustSettling::Outcome outcome = core::PermissionTrustSettling::settle(
        windowPollTimeoutMs, windowPollIntervalMs, [&](std::chrono::milliseconds pause) { clock.sleep(pause); },
        [&] {
            found = lookupUsableWindow(systemWide, appElement, app);
            return found.has_value();
        });
    if (outcome.settled && found) return *found;
    if (notResponding(platform_.accessibility(), appElement)) throw notRespondingError(app);
    throw ProviderError::coded(
        "permission_denied",
        "app '" + app.name + "' has visible windows but no accessibility window (AX reads stayed blocked for " +
            std::to_string(outcome.waitedMs) +
            "ms after retries). macOS Accessibility may need Quillonix Computer Use toggled off and on again in "
            "System Settings.");
}

std::optional<platform::AXElement> WindowSelection::matchingWindow(const platform::AXElement& appElement,
                                                                   const WindowCapture& capture,
                                                                   const platform::AXElement& focused,
                                                                   bool explicitTarget) {
    platform::Accessibility& accessibility = platform_.accessibility();
    const std::optional<std::vector<platform::AXElement>> windows =
        AXElementReads::copyArray(accessibility, appElement, "AXWindows");
    if (!windows) return std::nullopt;

    if (auto window = firstWhere(*windows, [&](const platform::AXElement& w) {
            return WindowElementReads::windowNumber(accessibility, w) == capture.windowId;
        })) {
        return window;
    }
    // A window whose number is known to be another one is never this one,
    // however much of it covers the capture: a dialog lies over the window
    // that opened it.
    if (auto window = firstWhere(*windows, [&](const platform::AXElement& w) {
            if (!usableWindow(w) || WindowElementReads::windowNumber(accessibility, w)) return false;
            const std::optional<platform::Rect> frame = AXElementReads::absoluteFrame(accessibility, w);
            if (!frame) return false;
            const std::optional<platform::Rect> shared = platform::intersection(*frame, capture.bounds);
            return shared && shared->area() >= minimumOverlap * std::min(capture.bounds.area(), frame->area());
        })) {
        return window;
    }
    if (explicitTarget) return std::nullopt;
    if (capture.title && !capture.title->empty()) {
        if (auto window = firstWhere(*windows, [&](const platform::AXElement& w) {
                return usableWindow(w) && AXElementReads::stringAttribute(accessibility, w, "AXTitle") == capture.title;
            })) {
            return window;
        }
    }
    return focused;
}

} // namespace quillonix
