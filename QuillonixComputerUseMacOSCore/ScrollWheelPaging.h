#pragma once

#include <cstdint>
#include <optional>

namespace quillonix::core {

// A wheel event asks for lines, twelve to a page. Where one wheel click
// moves a fixed distance rather than a line (web pages move the same number
// of pixels per click whatever their page is), the same request means that
// many pages of the area under the pointer, and the clicks follow from the
// area's length.
struct ScrollWheelPaging {
    static constexpr double linesPerPage = 12;

    // The clicks that move `lines` / 12 pages of `pageLength` when one click
    // moves `clickDistance` (same unit): rounded half away from zero, at
    // least one in the direction of `lines`, none for no lines, and within
    // 32 bits. Nothing when a length is not positive and finite.
    static std::optional<std::int32_t> clicks(std::int32_t lines, double pageLength, double clickDistance);
};

} // namespace quillonix::core
