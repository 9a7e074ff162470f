/*
 * Turns a signed line count into wheel clicks, working on the magnitude and restoring the sign
 * last.
 */
#include "QuillonixComputerUseMacOSCore/ScrollWheelPaging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillonix::core {

std::optional<std::int32_t> ScrollWheelPaging::clicks(std::int32_t lines, double pageLength, double clickDistance) {
    const auto usable = [](double length) { return std::isfinite(length) && length > 0; };
    if (!usable(pageLength) || !usable(clickDistance)) return std::nullopt;
    if (lines == 0) return 0;
    // Widened first because the lowest 32-bit value has no positive counterpart. Six lines, page
    // 600 and click 40 give 0.5 * 600 / 40 = 7.5, so 8 clicks.
    const double pages = std::abs(static_cast<double>(lines)) / linesPerPage;
    const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // Written so that an overflow to infinity is capped too.
    const double wanted = std::min(std::max(std::round(pages * pageLength / clickDistance), 1.0), limit);
    const auto count = static_cast<std::int32_t>(wanted);
    return lines > 0 ? count : -count;
}

} // namespace quillonix::core
