/*
 * Turns a window's bounds in points into the pixel size and fixed options of a capture request.
 * The scale comes in as an argument to forWindow, and backingScaleFactor can supply it; both sides
 * then go through pixelLength. Nothing is kept between calls.
 */
#include "windows/ScreenCaptureConfiguration.h"

#include <cmath>
#include <limits>

namespace quillonix {

double ScreenCaptureConfiguration::backingScaleFactor(const platform::Rect& bounds,
                                                      const std::vector<platform::ScreenInfo>& screens,
                                                      const std::optional<platform::ScreenInfo>& mainScreen) {
    // List order decides for a window that spans two screens, even if most of it lies on the later
    // one.
    for (const platform::ScreenInfo& screen : screens) {
        if (platform::intersects(screen.frame, bounds)) {
            return screen.backingScaleFactor;
        }
    }
    if (mainScreen) {
        return mainScreen->backingScaleFactor;
    }
    return fallbackBackingScale;
}

int ScreenCaptureConfiguration::pixelLength(double points, double scale) {
    // Rounding up keeps a partly covered last pixel: 100.25 points at scale 2 make 200.5, so 201.
    const double pixels = std::ceil(points * scale);
    // NaN fails every comparison and so lands here too.
    if (!(pixels >= 1)) {
        return 1;
    }
    // Must come before the cast, which is undefined for infinity or values beyond int.
    if (pixels >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(pixels);
}

platform::CaptureConfiguration ScreenCaptureConfiguration::forWindow(const platform::Rect& bounds,
                                                                     double backingScale) {
    platform::CaptureConfiguration configuration;
    configuration.width = pixelLength(bounds.width(), backingScale);
    configuration.height = pixelLength(bounds.height(), backingScale);
    configuration.scalesToFit = true;
    configuration.preservesAspectRatio = true;
    configuration.showsCursor = false;
    configuration.ignoreShadowsSingleWindow = true;
    configuration.ignoreGlobalClipSingleWindow = true;
    return configuration;
}

} // namespace quillonix
