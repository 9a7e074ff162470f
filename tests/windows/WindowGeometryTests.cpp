/*
 * Checks three geometry helpers: the tolerance when two frames are compared, the rounding of
 * points to whole numbers, and the choice of a screen index for a rectangle. The first two are
 * driven by tables of values around their limits. The third builds a simulated desktop with two
 * screens, because its answer depends on their order and on the frames they report.
 */
#include "windows/WindowGeometry.h"

#include "WindowTestDesktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillonix {
namespace {

using platform::makeRect;

TEST(WindowFramesMatch, EachSideWithinTwoPointsInclusive) {
    const platform::Rect base = makeRect(100, 200, 300, 400);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        platform::Rect other;
        bool matches;
    };
    // The offsets of 0.000001 beyond 2 fix the limit as inclusive. The rectangle with negative
    // size starts at (400, 600) and reaches back to (100, 200), so it covers the same area as the
    // base.
    const std::vector<Case> cases = {
        {"same", base, true},
        {"x off by exactly 2", makeRect(102, 200, 300, 400), true},
        {"x off by just above 2", makeRect(102.000001, 200, 300, 400), false},
        {"y off by exactly -2", makeRect(100, 198, 300, 400), true},
        {"y off by just above 2", makeRect(100, 197.999999, 300, 400), false},
        {"width off by exactly 2", makeRect(100, 200, 302, 400), true},
        {"width off by just above 2", makeRect(100, 200, 302.000001, 400), false},
        {"height off by exactly 2", makeRect(100, 200, 300, 398), true},
        {"height off by just above 2", makeRect(100, 200, 300, 402.000001), false},
        {"all four off by 2", makeRect(102, 198, 302, 398), true},
        {"negative size compares the normalised rectangle", makeRect(400, 600, -300, -400), true},
        {"NaN never matches", makeRect(nan, 200, 300, 400), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowFramesMatch(base, c.other), c.matches) << c.name;
        // The answer must not depend on which frame is passed first.
        EXPECT_EQ(windowFramesMatch(c.other, base), c.matches) << c.name << " (swapped)";
    }
}

TEST(RoundedPoints, HalvesAwayFromZero) {
    struct Case {
        double value;
        std::int64_t rounded;
    };
    // Values beyond the 64-bit range must clamp to its ends; a plain cast of 1e300 would be
    // undefined behaviour.
    const std::vector<Case> cases = {
        {10.5, 11}, {-10.5, -11}, {10.49, 10}, {-0.5, -1}, {0.4, 0}, {-20.5, -21},
        {1e300, std::numeric_limits<std::int64_t>::max()}, {-1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundedPoints(c.value), c.rounded) << c.value;
    }
}

TEST(ScreenIndex, FirstScreenWhoseFrameAsReportedIntersects) {
    // The description already holds one screen, so the one added below gets index 1.
    auto description = testing::testDesktop({});
    // Two screens side by side; the second is taller, so its reported
    // (bottom-left based) frame starts at y = 1080 - 1440 = -360.
    description.screens.push_back(platform::simulated::ScreenDescription{
        makeRect(1920, 0, 2560, 1440), makeRect(1920, 0, 2560, 1440), 1.0, 2});
    // The second screen's reported frame covers y from -360 to 1080, so the last rectangle, from
    // 1100 to 1400, misses it.
    testing::WindowTestPlatform test(std::move(description));
    platform::Screens& screens = test.platform.screens();

    EXPECT_EQ(screenIndex(screens, makeRect(100, 100, 400, 300)), 0);
    EXPECT_EQ(screenIndex(screens, makeRect(2000, 100, 400, 300)), 1);
    // Straddling both: the first in the list wins.
    EXPECT_EQ(screenIndex(screens, makeRect(1800, 100, 400, 300)), 0);
    EXPECT_EQ(screenIndex(screens, makeRect(5000, 100, 400, 300)), std::nullopt);
    // Touching an edge is not intersecting.
    EXPECT_EQ(screenIndex(screens, makeRect(-400, 100, 400, 300)), std::nullopt);
    // Compared as reported, without conversion: a window low on the second
    // screen in top-left coordinates lies beyond the reported frame.
    EXPECT_EQ(screenIndex(screens, makeRect(2000, 1100, 400, 300)), std::nullopt);
}

} // namespace
} // namespace quillonix
