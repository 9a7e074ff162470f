#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillonix::platform {

// One screen as the platform reports it. `frame` and `visibleFrame` are in
// the screen list's own coordinates: origin at the bottom-left corner of the
// main screen, y growing upwards (the window server's global coordinates are
// top-left; displayBounds answers in those).
struct ScreenInfo {
    Rect frame;
    Rect visibleFrame;  // without menu bar and dock
    double backingScaleFactor = 1.0;
    std::optional<std::uint32_t> displayNumber;  // the "NSScreenNumber" entry
    bool operator==(const ScreenInfo&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // In the platform's order; the first is the one holding the menu bar.
    virtual std::vector<ScreenInfo> screens() = 0;
    // The screen with the keyboard focus, if any.
    virtual std::optional<ScreenInfo> mainScreen() = 0;
    // CGDisplayBounds: the display's rectangle in global top-left
    // coordinates; the empty rectangle for an unknown display.
    virtual Rect displayBounds(std::uint32_t displayNumber) = 0;
};

} // namespace quillonix::platform
