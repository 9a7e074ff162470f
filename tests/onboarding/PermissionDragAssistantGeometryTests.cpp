/*
 * Pins the arithmetic that places the drag panel at the Settings window, mostly as tables of named
 * cases. Two coordinate systems meet here: window server frames are measured from the top-left
 * with y growing downwards, the frames used for placing from the bottom-left with y growing
 * upwards. A frame is matched to the screen it overlaps most, flipped on that screen, and then
 * gives the panel's origin. The last test follows raw window records through
 * SystemSettingsWindowLocator to the state that says where Settings is and whether it can be seen.
 */
#include "QuillonixComputerUseMacOSCore/PermissionDragAssistantGeometry.h"
#include "onboarding/SystemSettingsWindowLocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillonix::core {
namespace {

using Geometry = PermissionDragAssistantGeometry;
using Rects = std::vector<GeometryRect>;

TEST(PermissionDragAssistantGeometry, FullCoverNeedsEveryPartOfPositiveAreaCovered) {
    const GeometryRect frame{100, 100, 200, 100};
    struct Case {
        const char* name;
        Rects occluders;
        bool covered;
    };
    // The frame spans x 100 to 300 and y 100 to 200. Halves that meet at x = 200 cover it
    // together, while a right half starting at 201 leaves a strip. The four windows around the
    // middle leave a 20 x 20 hole at 190, 140, and the plug from 185, 135 to 215, 165 closes it. A
    // shared edge has no area, and a NaN occluder covers nothing.
    const Case cases[] = {
        {"no occluders", {}, false},
        {"one window over all of it", {{50, 50, 400, 300}}, true},
        {"exactly its own frame", {{100, 100, 200, 100}}, true},
        {"left and right halves", {{100, 100, 100, 100}, {200, 100, 100, 100}}, true},
        {"top and bottom halves, overlapping", {{90, 90, 220, 60}, {90, 140, 220, 70}}, true},
        {"halves leaving a one-point strip", {{100, 100, 100, 100}, {201, 100, 99, 100}}, false},
        {"a hole in the middle", {{100, 100, 200, 40}, {100, 160, 200, 40}, {100, 140, 90, 20}, {210, 140, 90, 20}}, false},
        {"the hole plugged", {{100, 100, 200, 40}, {100, 160, 200, 40}, {100, 140, 90, 20}, {210, 140, 90, 20}, {185, 135, 30, 30}}, true},
        {"a neighbour touching its edge", {{300, 100, 100, 100}}, false},
        {"a window elsewhere", {{600, 600, 50, 50}}, false},
        {"an occluder with a NaN coordinate", {{std::nan(""), 100, 200, 100}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::isWindowFullyCovered(frame, c.occluders), c.covered) << c.name;
    }
}

TEST(PermissionDragAssistantGeometry, ClampedOriginKeepsTheWindowTenPointsInsideTheVisibleFrame) {
    const GeometryRect visible{0, 40, 1440, 835};  // maxX 1440, maxY 875
    struct Case {
        const char* name;
        GeometryPoint proposed;
        double width;
        double height;
        GeometryPoint expected;
    };
    // For a 390 x 92 window, x may run from 10 to 1440 - 390 - 10 = 1040 and y from 50 to 875 - 92
    // - 10 = 773. At 1500 wide the right bound is -70, below the left bound of 10, so the expected
    // -70 needs the right bound applied last.
    const Case cases[] = {
        {"inside stays", {300, 200}, 390, 92, {300, 200}},
        {"beyond the right edge", {1300, 200}, 390, 92, {1040, 200}},
        {"left of the screen", {-50, 200}, 390, 92, {10, 200}},
        {"below the dock", {300, 0}, 390, 92, {300, 50}},
        {"above the top", {300, 900}, 390, 92, {300, 773}},
        {"too wide: the right bound wins", {300, 200}, 1500, 92, {-70, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::clampedOrigin(c.proposed, c.width, c.height, visible), c.expected) << c.name;
    }
}

// A 1512 x 982 main screen with a 1920 x 1080 screen to its right whose top
// is level with the main screen's top.
std::vector<DragAssistantScreen> twoScreens() {
    // An entry holds the bottom-left frame, the visible part of it and the top-left frame. Level
    // tops put the second screen's bottom at 982 - 1080 = -98, while its top-left y is 0.
    return {
        {{0, 0, 1512, 982}, {0, 0, 1512, 945}, GeometryRect{0, 0, 1512, 982}},
        {{1512, -98, 1920, 1080}, {1512, -98, 1920, 1055}, GeometryRect{1512, 0, 1920, 1080}},
    };
}

TEST(PermissionDragAssistantGeometry, WindowServerFramesBecomeBottomLeftFramesOnTheirOwnScreen) {
    struct Case {
        const char* name;
        std::vector<DragAssistantScreen> screens;
        GeometryRect cgFrame;
        GeometryRect expected;
    };
    // x is kept and y is flipped: 982 - 50 - 600 = 332 on the main screen. The second screen's top
    // is also at -98 + 1080 = 982, so 982 - 100 - 600 = 282. The window at 1400 has 112 points of
    // its width on the main screen and 688 on the second. With no top-left frame to flip against,
    // the input comes back unchanged.
    const Case cases[] = {
        {"main screen", twoScreens(), {100, 50, 800, 600}, {100, 332, 800, 600}},
        {"second screen", twoScreens(), {1600, 100, 800, 600}, {1600, 282, 800, 600}},
        {"mostly on the second screen", twoScreens(), {1400, 0, 800, 500}, {1400, 482, 800, 500}},
        {"screen without a display number", {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, std::nullopt}},
         {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"no screens", {}, {100, 50, 800, 600}, {100, 50, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::appKitFrameForCGWindowFrame(c.cgFrame, c.screens), c.expected) << c.name;
    }
}

TEST(PermissionDragAssistantGeometry, ScreensAreChosenByLargestOverlapFirstOneOnTies) {
    const auto screens = twoScreens();
    EXPECT_EQ(Geometry::screenContainingCGFrame({1400, 0, 400, 300}, screens), 1u);
    EXPECT_EQ(Geometry::screenContainingCGFrame({1312, 0, 400, 300}, screens), 0u);  // 200 on each
    // No overlap at all is a tie at zero, so the first screen is taken; an empty list gives no
    // screen.
    EXPECT_EQ(Geometry::screenContainingCGFrame({-5000, -5000, 10, 10}, screens), 0u);
    EXPECT_EQ(Geometry::screenContainingCGFrame({0, 0, 10, 10}, {}), std::nullopt);

    EXPECT_EQ(Geometry::visibleFrameContaining({1600, 100, 300, 300}, screens, std::nullopt), screens[1].visibleFrame);
    // With no screens the given fallback is returned, and without that a default rectangle.
    EXPECT_EQ(Geometry::visibleFrameContaining({1600, 100, 300, 300}, {}, GeometryRect{0, 0, 800, 600}),
              (GeometryRect{0, 0, 800, 600}));
    EXPECT_EQ(Geometry::visibleFrameContaining({1600, 100, 300, 300}, {}, std::nullopt), GeometryRect{});
}

TEST(PermissionDragAssistantGeometry, PanelSitsInsideTheLowerRightCornerOfSettings) {
    const auto screens = twoScreens();
    // Settings at 300, 200 (top-left) 780 x 560 on the main screen: bottom-left y is 982 - 200 - 560.
    const GeometryRect settings = Geometry::appKitFrameForCGWindowFrame({300, 200, 780, 560}, screens);
    EXPECT_EQ(Geometry::panelOriginAtSettingsWindow(settings, screens, std::nullopt),
              (GeometryPoint{300 + 780 - 390 - 18, 222 + 18}));
    // Centred just above the bottom of the fallback frame.
    EXPECT_EQ(Geometry::panelOriginInFallbackFrame({0, 40, 1440, 835}), (GeometryPoint{525, 64}));
}

using Json = nlohmann::json;

// An ordinary opaque window: layer 0 and alpha 1, so that a case has to spoil just one key to make
// it not count.
Json record(const std::string& owner, double x, double y, double width, double height) {
    return {{"kCGWindowOwnerName", owner}, {"kCGWindowLayer", 0}, {"kCGWindowAlpha", 1.0},
            {"kCGWindowBounds", {{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}}}};
}

std::optional<SystemSettingsWindowState> stateOf(const std::optional<Json>& list) {
    const std::vector<DragAssistantScreen> screen{{{0, 0, 1440, 900}, {0, 0, 1440, 875}, GeometryRect{0, 0, 1440, 900}}};
    return Geometry::systemSettingsWindowState(SystemSettingsWindowLocator::windowListEntries(list), screen);
}

TEST(PermissionDragAssistantGeometry, FindsTheSettingsWindowAndJudgesItByTheWindowsInFront) {
    const Json settings = record("System Settings", 200, 100, 780, 560);
    // Top-left y 100 on the 900-high screen of stateOf becomes 900 - 100 - 560 = 240. The flag
    // tells whether some part of the window can be seen.
    const SystemSettingsWindowState visible{{200, 240, 780, 560}, true};
    const SystemSettingsWindowState covered{{200, 240, 780, 560}, false};
    // Takes the record by value, so the shared settings record stays as it was for the other
    // cases.
    auto with = [](Json value, const std::string& key, Json replacement) {
        value[key] = std::move(replacement);
        return value;
    };
    struct Case {
        const char* name;
        std::optional<Json> list;
        std::optional<SystemSettingsWindowState> expected;
    };
    // Lists run front to back, so only records before settings can cover it. Settings spans x 200
    // to 980: halves meeting at 590 cover it, while a right one from 592 leaves two points. A
    // window has to be wider than 520 to be taken as Settings; the 500 x 400 one is not, and as an
    // occluder it reaches only to x 700. Covers that are on another layer, transparent or
    // malformed are ignored, and the settings record behind them is still found.
    const Case cases[] = {
        {"alone", Json::array({settings}), visible},
        {"older name", Json::array({record("System Preferences", 200, 100, 780, 560)}), visible},
        {"two windows in front covering a half each",
         Json::array({record("Notes", 200, 100, 390, 560), record("Mail", 590, 100, 390, 560), settings}), covered},
        {"a strip left uncovered",
         Json::array({record("Notes", 200, 100, 390, 560), record("Mail", 592, 100, 390, 560), settings}), visible},
        {"a covering window behind it", Json::array({settings, record("Notes", 0, 0, 1440, 900)}), visible},
        {"a 500 x 400 settings window is an ordinary occluder",
         Json::array({record("System Settings", 200, 100, 500, 400), settings}), visible},
        {"only the small one", Json::array({record("System Settings", 200, 100, 500, 400)}), std::nullopt},
        {"520 wide is not wider than 520", Json::array({record("System Settings", 200, 100, 520, 560)}), std::nullopt},
        {"a cover on another layer does not count",
         Json::array({with(record("Dock", 0, 0, 1440, 900), "kCGWindowLayer", 20), settings}), visible},
        {"a transparent cover does not count",
         Json::array({with(record("Overlay", 0, 0, 1440, 900), "kCGWindowAlpha", 0), settings}), visible},
        {"a cover with a text width does not count",
         Json::array({with(record("Odd", 0, 0, 1440, 900), "kCGWindowBounds",
                           {{"X", 0}, {"Y", 0}, {"Width", "1440"}, {"Height", 900}}),
                      settings}),
         visible},
        {"settings without a layer is skipped", Json::array({with(settings, "kCGWindowLayer", nullptr)}), std::nullopt},
        {"records that are not objects are skipped", Json::array({42, "text", Json::array(), settings}), visible},
        {"no list", std::nullopt, std::nullopt},
        {"a list that is not an array", Json{{"windows", Json::array({settings})}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stateOf(c.list), c.expected) << c.name;
    }
}

} // namespace
} // namespace quillonix::core
