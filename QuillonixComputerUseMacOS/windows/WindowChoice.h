#pragma once

#include "platform/Accessibility.h"
#include "windows/AppDescriptor.h"
#include "windows/WindowCapture.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillonix {

namespace platform { class Platform; }

// What an observation reads: the accessibility window to render, the
// window-server window it stands for (with its screenshot, if taken), the
// title to show, and whether a screenshot was permitted at all.
struct ObservedWindow {
    platform::AXElement window;
    WindowCapture capture;
    std::string title;
    bool screenshotPermitted = false;
};

// Chooses the window one observation targets, honouring the request's
// window selectors, and pairs it with its accessibility window.
class WindowChoice {
public:
    static constexpr int screenCapturePollTimeoutMs = 2000;
    static constexpr int screenCapturePollIntervalMs = 100;

    explicit WindowChoice(platform::Platform& platform);

    // Raises ProviderError "window_not_found" or "permission_denied". Called
    // after the Accessibility permission was confirmed and the application
    // element prepared; `restoreWindow` allows a recovery during the lookup.
    ObservedWindow choose(const platform::AXElement& appElement, const AppDescriptor& app, bool includeScreenshot,
                          std::optional<std::uint32_t> windowId, std::optional<std::int64_t> windowIndex,
                          bool restoreWindow);

private:
    bool screenCapturePermitted();

    platform::Platform& platform_;
};

} // namespace quillonix
