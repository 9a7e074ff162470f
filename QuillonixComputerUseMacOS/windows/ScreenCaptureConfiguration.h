#pragma once

#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"

#include <optional>
#include <vector>

namespace quillonix {

// The capture engine's configuration for one window: its bounds at the
// backing scale of the screen it is on.
struct ScreenCaptureConfiguration {
    static constexpr double fallbackBackingScale = 2.0;

    // The backing scale of the first screen whose frame intersects the
    // bounds, else of the main screen, else 2.0. Frames and bounds are
    // compared as reported, without converting between coordinate spaces.
    static double backingScaleFactor(const platform::Rect& bounds, const std::vector<platform::ScreenInfo>& screens,
                                     const std::optional<platform::ScreenInfo>& mainScreen);

    // max(1, ceil(points x scale)) as a pixel count; lengths that are not
    // finite or do not fit an int are clamped rather than converted.
    static int pixelLength(double points, double scale);

    static platform::CaptureConfiguration forWindow(const platform::Rect& bounds, double backingScale);
};

} // namespace quillonix
