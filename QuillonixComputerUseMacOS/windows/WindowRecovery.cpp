#include "windows/WindowRecovery.h"

#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/AXElementReads.h"
#include "windows/AppDiscovery.h"
#include "windows/WindowElementReads.h"
#include "windows/WindowGeometry.h"

#include <vector>

namespace quillonix {

namespace {

constexpr unsigned activateAllWindows = 1;

} // namespace

WindowRecovery::WindowRecovery(platform::Platform& platform) : platform_(platform) {}

void WindowRecovery::recoverWindow(const AppDescriptor& app, std::optional<std::uint32_t> windowId,
                                   const std::optional<platform::Rect>& windowBounds) {
    platform::Workspace& workspace = platform_.workspace();
    workspace.unhide(app.pid);
    workspace.activate(app.pid, activateAllWindows);
    if (app.bundleId) {
        AppDiscovery(platform_).openBundle(*app.bundleId);
    }

    platform::Accessibility& accessibility = platform_.accessibility();
    const platform::AXElement appElement = accessibility.createApplication(app.pid);
    const std::optional<platform::AXElement> focused =
        WindowElementReads::elementAttribute(accessibility, appElement, "AXFocusedWindow");

    // Filled on first use and then reused by the later searches. A failed read is stored as an
    // empty list and is not tried again.
    std::optional<std::vector<platform::AXElement>> windowList;
    const auto windows = [&]() -> const std::vector<platform::AXElement>& {
        if (!windowList) {
            windowList = AXElementReads::copyArray(accessibility, appElement, "AXWindows")
                             .value_or(std::vector<platform::AXElement>{});
        }
        return *windowList;
    };
    const auto hasWindowId = [&](const platform::AXElement& window) {
        // The test for a requested id is essential: without it, a window with no readable number
        // would equal an absent id and count as a match.
        return windowId && WindowElementReads::windowNumber(accessibility, window) == windowId;
    };
    const auto matchesBounds = [&](const platform::AXElement& window) {
        const std::optional<platform::Rect> frame = AXElementReads::absoluteFrame(accessibility, window);
        // Dereferences the bounds unchecked, so call this only once windowBounds is known to be
        // set.
        return frame && windowFramesMatch(*frame, *windowBounds);
    };

    const auto chooseTarget = [&]() -> std::optional<platform::AXElement> {
        // The focused window is accepted by its id or, failing that, by its frame, before any
        // other window is looked at.
        if (focused && windowId) {
            if (hasWindowId(*focused)) return focused;
            if (windowBounds && matchesBounds(*focused)) return focused;
        }
        // With neither id nor bounds given, the focused window is taken as it is.
        if (focused && !windowId && (!windowBounds || matchesBounds(*focused))) return focused;
        if (windowId) {
            for (const platform::AXElement& window : windows()) {
                if (hasWindowId(window)) return window;
            }
        }
        // Frames are compared across the list only after no window in it had the requested id.
        if (windowBounds) {
            for (const platform::AXElement& window : windows()) {
                if (matchesBounds(window)) return window;
            }
        }
        // Nothing matched, so any window is better than none. The target stays empty only for an
        // application that reports no focused window and no list.
        if (focused) return focused;
        if (!windows().empty()) return windows().front();
        return std::nullopt;
    };

    if (const std::optional<platform::AXElement> target = chooseTarget()) {
        accessibility.setAttributeValue(*target, "AXMinimized", false);
        accessibility.performAction(*target, "AXRaise");
        accessibility.setAttributeValue(*target, "AXMain", true);
        accessibility.setAttributeValue(*target, "AXFocused", true);
    }
    // Runs even without a target, because unhiding and activating may already have changed what is
    // on screen.
    platform_.clock().sleep(settlePause);
}

} // namespace quillonix
