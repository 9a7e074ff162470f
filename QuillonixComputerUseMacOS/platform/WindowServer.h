#pragma once

#include "platform/Geometry.h"
#include "platform/PixelImage.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillonix::platform {

// Keys of a window information record, as the window server spells them.
namespace windowinfo {
inline constexpr const char* ownerPID = "kCGWindowOwnerPID";
inline constexpr const char* ownerName = "kCGWindowOwnerName";
inline constexpr const char* number = "kCGWindowNumber";
inline constexpr const char* layer = "kCGWindowLayer";
inline constexpr const char* bounds = "kCGWindowBounds";  // object with "X", "Y", "Width", "Height"
inline constexpr const char* alpha = "kCGWindowAlpha";
inline constexpr const char* sharingState = "kCGWindowSharingState";
inline constexpr const char* isOnscreen = "kCGWindowIsOnscreen";
inline constexpr const char* name = "kCGWindowName";
} // namespace windowinfo

// CGWindowListOption values.
namespace windowlist {
inline constexpr unsigned optionOnScreenOnly = 1;
inline constexpr unsigned optionIncludingWindow = 8;
inline constexpr unsigned excludeDesktopElements = 16;
} // namespace windowlist

// CGWindowImageOption values.
namespace windowimage {
inline constexpr unsigned boundsIgnoreFraming = 1;
inline constexpr unsigned bestResolution = 8;
} // namespace windowimage

// A window offered for capture by the capture engine.
struct ShareableWindow {
    std::uint32_t windowId = 0;
    int ownerPid = 0;
    std::optional<std::string> title;
    Rect frame;
    bool isOnScreen = true;
    bool operator==(const ShareableWindow&) const = default;
};

struct ShareableContent {
    std::vector<ShareableWindow> windows;
    bool operator==(const ShareableContent&) const = default;
};

// The capture engine's stream configuration for one single-window image.
struct CaptureConfiguration {
    int width = 0;   // pixels
    int height = 0;  // pixels
    bool scalesToFit = false;
    bool preservesAspectRatio = false;
    bool showsCursor = true;
    bool ignoreShadowsSingleWindow = false;
    bool ignoreGlobalClipSingleWindow = false;
    bool operator==(const CaptureConfiguration&) const = default;
};

struct CaptureError {
    std::string description;
    bool operator==(const CaptureError&) const = default;
};

// Outcomes of the asynchronous capture engine.
using ShareableContentOutcome = std::variant<ShareableContent, CaptureError>;
using CaptureOutcome = std::variant<PixelImage, CaptureError>;

// The window server: on-screen windows and their pixels.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // CGWindowListCopyWindowInfo: information records of windows, front to
    // back. The records are loosely typed, as the platform's dictionaries
    // are: any key may be missing or hold a value of an unexpected kind, and
    // the answer may be nothing or something other than an array of objects.
    virtual std::optional<nlohmann::json> copyWindowInfo(unsigned options, std::uint32_t relativeToWindow) = 0;

    // CGWindowListCreateImage of one window (list option 8) with the null
    // rectangle as screen bounds; nothing when no image can be made.
    virtual std::optional<PixelImage> createWindowImage(std::uint32_t windowId, unsigned imageOptions) = 0;

    // What the screen shows in `area` (global top-left points, one pixel a
    // point), all windows as they overlap; nothing when it cannot be read,
    // and on desktops that cannot read the screen at all.
    virtual std::optional<PixelImage> createScreenImage(const Rect& area) {
        (void)area;
        return std::nullopt;
    }

    // Whether this desktop has the asynchronous capture engine at all. One
    // that would only ever answer that it offers no window is not asked on
    // every capture: the hand-over to its thread and back is a good part of
    // a screenshot's cost.
    virtual bool hasCaptureEngine() const { return true; }

    // The asynchronous capture engine. Completions arrive later on a platform
    // thread, at most once each, and possibly never; callers must not rely on
    // them arriving and must not hold locks they take when calling in.
    virtual void getShareableContent(std::function<void(ShareableContentOutcome)> completion) = 0;
    virtual void captureWindowImage(std::uint32_t windowId, const CaptureConfiguration& configuration,
                                    std::function<void(CaptureOutcome)> completion) = 0;
};

} // namespace quillonix::platform
