#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <optional>

namespace quillonix {

namespace platform { class Screens; }

// Two frames name the same window when their minimum x, minimum y, width and
// height each differ by at most 2 points: accessibility frames and window
// server bounds round differently. Anything compared with NaN differs.
bool windowFramesMatch(const platform::Rect& a, const platform::Rect& b);

// The position in the platform's screen list of the first screen whose frame
// intersects `rect`, or nothing. Frames are compared exactly as the screen
// list reports them; no coordinate conversion is made.
std::optional<int> screenIndex(platform::Screens& screens, const platform::Rect& rect);

// A coordinate or length as the agent sees it: the nearest integer, halves
// away from zero (10.5 -> 11, -10.5 -> -11), saturated at the ends of the
// 64-bit range and 0 for NaN.
std::int64_t roundedPoints(double value);

} // namespace quillonix
