/*
 * Small helpers for comparing window frames, locating a rectangle's screen and turning coordinates
 * into integers.
 */
#include "windows/WindowGeometry.h"

#include "platform/Screens.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillonix {

bool windowFramesMatch(const platform::Rect& a, const platform::Rect& b) {
    constexpr double tolerance = 2.0;
    // The limit is inclusive: 100 and 102 are near, 100 and 102.5 are not.
    const auto near = [](double x, double y) { return std::fabs(x - y) <= tolerance; };
    return near(a.minX(), b.minX()) && near(a.minY(), b.minY()) && near(a.width(), b.width()) &&
           near(a.height(), b.height());
}

std::optional<int> screenIndex(platform::Screens& screens, const platform::Rect& rect) {
    const std::vector<platform::ScreenInfo> list = screens.screens();
    for (std::size_t index = 0; index < list.size(); ++index) {
        // A window spanning two screens gets the lower index, however little of it lies there.
        if (platform::intersects(list[index].frame, rect)) return static_cast<int>(index);
    }
    return std::nullopt;
}

std::int64_t roundedPoints(double value) {
    const double rounded = std::round(value);
    if (std::isnan(rounded)) return 0;
    // Converting an out-of-range double to an integer is undefined, so both ends are handled
    // before the cast.
    if (rounded >= 9223372036854775808.0) return INT64_MAX;
    if (rounded < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(rounded);
}

} // namespace quillonix
