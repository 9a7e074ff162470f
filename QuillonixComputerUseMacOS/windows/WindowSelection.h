#pragma once

#include "platform/Accessibility.h"
#include "windows/AppDescriptor.h"
#include "windows/WindowCapture.h"

#include <chrono>
#include <optional>

namespace quillonix {

namespace platform { class Platform; }

// Finds the accessibility window of an application to read: the focused one
// where the system tells us, with retries while the accessibility API is
// still waking up, and the one that pairs with a chosen window-server window.
class WindowSelection {
public:
    static constexpr int windowPollTimeoutMs = 1500;
    static constexpr int windowPollIntervalMs = 100;

    explicit WindowSelection(platform::Platform& platform);

    // A window element ("AXWindow") that is not minimised.
    bool usableWindow(const platform::AXElement& element);

    // The focused window of `app` when `app` is the focused application.
    std::optional<platform::AXElement> focusedSystemWindow(const platform::AXElement& systemWide,
                                                           const AppDescriptor& app);

    // The system's focused window of `app`, else the application's own focused
    // window, else its first usable window.
    std::optional<platform::AXElement> lookupUsableWindow(const platform::AXElement& systemWide,
                                                          const platform::AXElement& appElement,
                                                          const AppDescriptor& app);

    // The window to read, found with an optional recovery and, when the window
    // server shows windows, a short poll. Raises ProviderError
    // "accessibility_error" at once when the application does not answer,
    // "window_not_found" when there is nothing on screen, "permission_denied"
    // when windows are on screen but their elements stay out of reach.
    platform::AXElement focusedWindow(const platform::AXElement& appElement, const AppDescriptor& app,
                                      std::size_t visibleWindowCount, bool allowRecovery);

    // The accessibility window that pairs with `capture`: same window number,
    // else a usable window covering most of the same area; without an
    // explicit target also a usable window with the same title, else
    // `focused`. Nothing when the window list cannot be read.
    std::optional<platform::AXElement> matchingWindow(const platform::AXElement& appElement,
                                                      const WindowCapture& capture,
                                                      const platform::AXElement& focused, bool explicitTarget);

private:
    platform::Platform& platform_;
};

} // namespace quillonix
