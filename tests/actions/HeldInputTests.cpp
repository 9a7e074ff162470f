// Keys and buttons held across requests, and hover, on a simulated desktop:
// what is held goes up with its own release, after the bound, on any failed
// request and when the provider goes.
#include "KeyboardTestDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillonix::testing {
namespace {

using nlohmann::json;
constexpr std::uint64_t shift = 0x20000;

// Takes the desktop and not the ActionTest, because one test reads the log after its ActionTest is
// destroyed. Mouse events are skipped here, as keys and buttons are held together in that test.
std::vector<PostedKey> keysPosted(platform::simulated::SimulatedDesktop& desktop) {
    std::vector<PostedKey> keys;
    for (const auto& entry : desktop.postedEvents()) {
        if (entry.event.kind != platform::EventKind::keyboard) continue;
        // The last field is set to 0 here and in the expected lists, so it plays no part in
        // comparisons.
        keys.push_back({entry.event.keyCode, entry.event.keyDown, entry.event.flags, 0});
    }
    return keys;
}

// Compares type and position only; click state and flags are left out.
struct PostedMouse {
    platform::MouseEventType type;
    double x = 0;
    double y = 0;
    bool operator==(const PostedMouse&) const = default;
};

std::vector<PostedMouse> mousePosted(platform::simulated::SimulatedDesktop& desktop) {
    std::vector<PostedMouse> events;
    for (const auto& entry : desktop.postedEvents()) {
        if (entry.event.kind != platform::EventKind::mouse) continue;
        events.push_back({entry.event.mouseType, entry.event.location.x, entry.event.location.y});
    }
    return events;
}

platform::simulated::DesktopDescription heldDesktop() {
    return keyboardDesktop({textField("field", "")}, "field");
}

TEST(HeldInput, AHeldKeyCarriesItsFlagUntilItsReleaseAndIsNamedInTheReply) {
    ActionTest test(heldDesktop());
    const json down = test.run("keyDown", R"({"app":"Notes","key":"Shift","noScreenshot":true})");
    EXPECT_EQ(down["action"]["actionName"], "keyDown");
    EXPECT_EQ(down["action"]["held"], json::array({"shift"}));
    test.run("keyDown", R"({"app":"Notes","key":"f5","noScreenshot":true})");
    // Pressing what is held already presses nothing more.
    test.run("keyDown", R"({"app":"Notes","key":"shift","noScreenshot":true})");
    const json up = test.run("keyUp", R"({"app":"Notes","key":"F5","noScreenshot":true})");
    EXPECT_EQ(up["action"]["held"], json::array({"shift"}));
    test.run("keyUp", R"({"app":"Notes","key":"shift","noScreenshot":true})");
    // Five requests give four events, since the repeated shift posts nothing. Both F5 events carry
    // the shift flag, while shift's own release already has it cleared. Key names match in either
    // case: "f5" goes down and "F5" releases it.
    EXPECT_EQ(keysPosted(test.desktop()),
              (std::vector<PostedKey>{{56, true, shift, 0}, {96, true, shift, 0}, {96, false, shift, 0},
                                      {56, false, 0, 0}}));
    EXPECT_EQ(test.errorOf("keyUp", R"({"app":"Notes","key":"shift"})"),
              "invalid_argument: key 'shift' is not held down");
    EXPECT_EQ(test.errorOf("keyDown", R"({"app":"Notes","key":"shift+a"})"),
              "invalid_argument: unsupported key 'shift+a' (one key or modifier name, such as \"shift\" or \"a\")");
}

TEST(HeldInput, EverythingHeldGoesUpOnAFailedRequestAfterTheBoundAndWithTheProvider) {
    enum class Ending { failedRequest, boundPassed, providerGone };
    for (const Ending ending : {Ending::failedRequest, Ending::boundPassed, Ending::providerGone}) {
        // Held by pointer so that the last ending can destroy the provider in the middle of the
        // test.
        auto test = std::make_unique<ActionTest>(heldDesktop());
        test->run("keyDown", R"({"app":"Notes","key":"cmd","noScreenshot":true})");
        test->run("mouseDown", R"({"app":"Notes","x":50,"y":60,"noScreenshot":true})");
        // The desktop outlives the provider in the last case.
        auto keepDesktop = test->platform.sharedDesktop();
        switch (ending) {
        // The failing click has nothing to do with the held key or button, yet it must release
        // both.
        case Ending::failedRequest:
            EXPECT_EQ(test->errorOf("click", R"({"app":"Notes","elementIndex":999})").rfind("element_not_found", 0),
                      0u);
            break;
        case Ending::boundPassed:
            // Moves the clock by the full bound; the request that follows gives the provider a
            // turn before the log is read.
            test->clock->advance(HeldInput::holdBound);
            test->run("listApps", "{}");
            break;
        case Ending::providerGone:
            test.reset();
            break;
        }
        // Keys and mouse events are compared apart, so the order in which the key and the button
        // go up is left open.
        const std::vector<PostedKey> keys = keysPosted(*keepDesktop);
        EXPECT_EQ(keys, (std::vector<PostedKey>{{55, true, 0x100000, 0}, {55, false, 0, 0}})) << int(ending);
        const std::vector<PostedMouse> mouse = mousePosted(*keepDesktop);
        // Stops the test here if the count is wrong, since the next lines index both entries.
        ASSERT_EQ(mouse.size(), 2u) << int(ending);
        EXPECT_EQ(mouse[0], (PostedMouse{platform::MouseEventType::leftMouseDown, 150, 160})) << int(ending);
        // The button goes up where it was pressed: (50, 60) in the window, (150, 160) on screen.
        EXPECT_EQ(mouse[1], (PostedMouse{platform::MouseEventType::leftMouseUp, 150, 160})) << int(ending);
    }
}

TEST(HeldInput, BeforeTheBoundNothingIsReleased) {
    ActionTest test(heldDesktop());
    test.run("keyDown", R"({"app":"Notes","key":"alt","noScreenshot":true})");
    // One millisecond short of the bound, so the key's press must still be the only event.
    test.clock->advance(HeldInput::holdBound - std::chrono::milliseconds(1));
    test.run("listApps", "{}");
    EXPECT_EQ(keysPosted(test.desktop()).size(), 1u);
}

TEST(HeldInput, HoverMovesThePointerAndAHeldButtonDragsToItsRelease) {
    ActionTest test(heldDesktop());
    test.run("moveMouse", R"({"app":"Notes","x":20,"y":30,"noScreenshot":true})");
    test.run("mouseDown", R"({"app":"Notes","x":20,"y":30,"noScreenshot":true})");
    test.run("moveMouse", R"({"app":"Notes","elementIndex":1,"noScreenshot":true})");
    test.run("mouseUp", R"({"app":"Notes","x":200,"y":40,"noScreenshot":true})");
    using Type = platform::MouseEventType;
    // The same moveMouse request posts a plain move while no button is down and a drag once the
    // left one is held. The release uses its own point, (200, 40) in the window or (300, 140) on
    // screen, and not the place where the drag ended.
    EXPECT_EQ(mousePosted(test.desktop()),
              (std::vector<PostedMouse>{{Type::mouseMoved, 120, 130}, {Type::leftMouseDown, 120, 130},
                                        {Type::leftMouseDragged, 260, 122}, {Type::leftMouseUp, 300, 140}}));
    // The release above used up the hold, so a second one is refused.
    EXPECT_EQ(test.errorOf("mouseUp", R"({"app":"Notes","x":1,"y":1})"),
              "invalid_argument: the left button is not held down");
    EXPECT_EQ(test.errorOf("moveMouse", R"({"app":"Notes"})"), "invalid_argument: missing x");
}

} // namespace
} // namespace quillonix::testing
