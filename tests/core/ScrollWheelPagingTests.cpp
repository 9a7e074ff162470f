#include "QuillonixComputerUseMacOSCore/ScrollWheelPaging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quillonix::core {
namespace {

TEST(ScrollWheelPaging, LinesBecomeTheClicksThatMoveAsManyPages) {
    struct Case {
        std::int32_t lines;
        double pageLength;
        double clickDistance;
        std::optional<std::int32_t> clicks;
    };
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        // One page of a 900-pixel page at 117 pixels a click: 7.69 clicks.
        {-12, 900, 117, -8},
        {12, 900, 117, 8},
        {-36, 900, 117, -23},
        // Half a page: 3.85 clicks; a quarter click rounds up to the one click
        // that moves at all.
        {-6, 900, 117, -4},
        {1, 100, 117, 1},
        {-1, 100, 117, -1},
        // Exactly half a click rounds away from zero.
        {12, 175.5, 117, 2},
        {0, 900, 117, 0},
        {most, 1e9, 1, most},
        {-most, 1e9, 1, -most},
        // Nothing to go by: the caller keeps its own rule.
        {12, 0, 117, std::nullopt},
        {12, -900, 117, std::nullopt},
        {12, 900, 0, std::nullopt},
        {12, std::nan(""), 117, std::nullopt},
        {12, infinity, 117, std::nullopt},
        {12, 900, infinity, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrollWheelPaging::clicks(c.lines, c.pageLength, c.clickDistance), c.clicks)
            << c.lines << " lines, page " << c.pageLength << ", click " << c.clickDistance;
    }
}

} // namespace
} // namespace quillonix::core
