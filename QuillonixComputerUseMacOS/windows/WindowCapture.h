#pragma once

#include "platform/Geometry.h"
#include "windows/WindowCandidate.h"
#include "windows/WindowScreenshot.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillonix {

namespace platform { class WindowServer; }

// The window-server window one observation targets, with its screenshot when
// one was requested, permitted and obtained.
struct WindowCapture {
    std::uint32_t windowId = 0;
    std::int64_t layer = 0;
    platform::Rect bounds;
    std::optional<std::string> title;
    std::optional<CapturedImage> capturedImage;

    // Takes the screenshot of one window (WindowScreenshotCapture::captureImage).
    using ImageCapture = std::function<std::optional<CapturedImage>(std::uint32_t windowId, const platform::Rect& bounds)>;

    // The on-screen windows of `pid`, best first. Never fails: an unreadable
    // window list, or an answer that is not a list of records, gives none.
    static std::vector<WindowCandidate> candidates(platform::WindowServer& windowServer, int pid);

    // The window an observation targets: by `windowId` if given, else by
    // `windowIndex` among the layer-0 candidates, else the best candidate,
    // preferring those titled `titleHint`. Nothing when no candidate fits.
    // `captureImage` is empty when no screenshot may be taken.
    static std::optional<WindowCapture> resolve(const std::vector<WindowCandidate>& candidates,
                                                const std::optional<std::string>& titleHint,
                                                std::optional<std::uint32_t> windowId,
                                                std::optional<std::int64_t> windowIndex,
                                                const ImageCapture& captureImage);

    // The layer-0 candidates in order: what "listWindows" shows and
    // `windowIndex` counts.
    static std::vector<WindowCandidate> normalLayer(const std::vector<WindowCandidate>& candidates);
};

} // namespace quillonix
