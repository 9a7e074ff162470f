/*
 * Checks how WindowScreenshotCapture picks between its two engines and how
 * ScreenCaptureConfiguration works out scale and pixel size. An environment variable decides
 * whether the ScreenCaptureKit engine is tried first; if it yields no image, the window list
 * engine takes over. Each capture test therefore sets the variable through an EngineSwitch before
 * it captures, and then reads the engine name and the recorded requests. The size calculations are
 * tested directly, without a desktop.
 */
#include "windows/WindowScreenshot.h"

#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "windows/ScreenCaptureConfiguration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using namespace std::chrono_literals;
using platform::CaptureConfiguration;
using platform::Rect;
using platform::ScreenInfo;
using platform::makeRect;
using platform::simulated::ApplicationDescription;
using platform::simulated::CaptureDescription;
using platform::simulated::DesktopDescription;
using platform::simulated::ScreenDescription;
using platform::simulated::SimulatedClock;
using platform::simulated::SimulatedDesktop;
using platform::simulated::SimulatedPlatform;
using platform::simulated::WindowDescription;

constexpr std::uint32_t windowNumber = 31;
// The fractions matter: at 2x they give 601 and 400.5 pixels, so the height shows how half pixels
// are rounded.
const Rect windowBounds = makeRect(100, 80, 300.5, 200.25);

// Sets the engine switch for one test and puts back what was there.
class EngineSwitch {
public:
    // The variable belongs to the whole process, so the object must live until the capture is
    // done, and tests that use it can't run at the same time within one process.
    explicit EngineSwitch(const std::optional<std::string>& value) {
        // The old value is copied before set runs, because changing the environment may invalidate
        // the pointer that getenv returned.
        if (const char* previous = std::getenv(screenCaptureEngineSwitch)) {
            previous_ = previous;
        }
        set(value);
    }
    // An empty previous_ means that the variable wasn't set before, and it is then removed again
    // rather than set to an empty string.
    ~EngineSwitch() { set(previous_); }

private:
    static void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(screenCaptureEngineSwitch, value->c_str(), 1);
        } else {
            ::unsetenv(screenCaptureEngineSwitch);
        }
    }
    std::optional<std::string> previous_;
};

struct Desktop {
    // Builds a desktop with one 2x screen and one window, whose capture behaviour is the argument.
    // A shareableContentError makes the engine fail before it reaches the window.
    explicit Desktop(CaptureDescription capture, std::optional<std::string> shareableContentError = std::nullopt) {
        WindowDescription window;
        window.id = "main";
        window.number = windowNumber;
        window.title = "Main";
        window.bounds = windowBounds;
        window.capture = capture;
        ApplicationDescription application;
        application.name = "Painter";
        application.pid = 3100;
        application.windows.push_back(window);
        DesktopDescription description;
        description.screens.push_back(
            ScreenDescription{makeRect(0, 0, 1920, 1080), makeRect(0, 25, 1920, 1055), 2.0, 1});
        description.applications.push_back(application);
        description.shareableContentError = std::move(shareableContentError);
        platform = std::make_unique<SimulatedPlatform>(SimulatedDesktop::make(std::move(description)),
                                                       std::make_unique<SimulatedClock>());
    }
    SimulatedDesktop& desktop() { return platform->desktop(); }
    std::optional<CapturedImage> capture() { return WindowScreenshotCapture(*platform).captureImage(windowNumber, windowBounds); }

    std::unique_ptr<SimulatedPlatform> platform;
};

// The window's bounds at the screen's 2x backing scale, rounded up.
constexpr int engineWidth = 601;
// 200.25 points at 2x are 400.5 pixels, which become 401.
constexpr int engineHeight = 401;

TEST(WindowScreenshotCapture, OnlyExactlyOneTurnsTheEngineOn) {
    struct Case {
        std::optional<std::string> value;
        std::string engine;
    };
    // An unset variable and an empty one are separate cases. Surrounding blanks aren't trimmed, so
    // " 1" leaves the engine off.
    const Case cases[] = {
        {std::nullopt, windowListEngine}, {"", windowListEngine},      {"0", windowListEngine},
        {"true", windowListEngine},       {" 1", windowListEngine},    {"1 ", windowListEngine},
        {"1", screenCaptureKitEngine},
    };
    for (const Case& c : cases) {
        EngineSwitch engineSwitch(c.value);
        Desktop desktop{CaptureDescription{}};
        const auto captured = desktop.capture();
        const std::string label = c.value ? "'" + *c.value + "'" : "unset";
        ASSERT_TRUE(captured) << label;
        EXPECT_EQ(captured->engine, c.engine) << label;
        // With the switch off, the engine must not even be asked; checking the engine name alone
        // wouldn't show a request that was made and then dropped.
        EXPECT_EQ(desktop.desktop().captureRequests().empty(), c.engine == windowListEngine) << label;
    }
}

TEST(WindowScreenshotCapture, EngineCapturesAtTheScreensBackingScale) {
    EngineSwitch engineSwitch("1");
    Desktop desktop{CaptureDescription{}};
    const auto captured = desktop.capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->engine, screenCaptureKitEngine);
    EXPECT_EQ(captured->image.width, engineWidth);
    EXPECT_EQ(captured->image.height, engineHeight);
    EXPECT_TRUE(captured->image.isValid());
    const auto requests = desktop.desktop().captureRequests();
    // Stops the test here if there is no request, since the next lines index the first one.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, windowNumber);
    // The whole configuration is compared, so a change to any of its flags fails this test, not
    // just a wrong size.
    EXPECT_EQ(requests[0].second, (CaptureConfiguration{engineWidth, engineHeight, true, true, false, true, true}));
}

TEST(WindowScreenshotCapture, FallsBackToTheWindowListWhenTheEngineGivesNothing) {
    EngineSwitch engineSwitch("1");
    struct Case {
        std::string name;
        CaptureDescription capture;
        std::optional<std::string> shareableContentError;
        std::optional<std::string> engine;
    };
    CaptureDescription unlisted;
    unlisted.listed = false;
    CaptureDescription failing;
    failing.error = "The stream failed to start";
    CaptureDescription noImageAnywhere;
    // Both settings are needed: the first takes the window away from the engine, the second leaves
    // the window list without an image. The result is then empty instead of an error.
    noImageAnywhere.listed = false;
    noImageAnywhere.imageAvailable = false;
    CaptureDescription slowButInTime;
    // Far below the three-second wait, so the engine's late answer must still be used.
    slowButInTime.delayMilliseconds = 50;
    const Case cases[] = {
        {"window not offered for capture", unlisted, std::nullopt, windowListEngine},
        {"capture fails", failing, std::nullopt, windowListEngine},
        {"shareable content fails", CaptureDescription{}, "no content", windowListEngine},
        {"neither produces an image", noImageAnywhere, std::nullopt, std::nullopt},
        {"a capture that answers within the wait", slowButInTime, std::nullopt, screenCaptureKitEngine},
    };
    for (const Case& c : cases) {
        Desktop desktop{c.capture, c.shareableContentError};
        const auto captured = desktop.capture();
        // An absent capture maps to an empty optional, so the case without any image goes through
        // the same comparison as the others.
        EXPECT_EQ(captured ? std::optional(captured->engine) : std::nullopt, c.engine) << c.name;
    }
}

// The one test that waits out the full three seconds.
TEST(WindowScreenshotCapture, AnEngineThatNeverAnswersIsAbandonedAfterTheWait) {
    EngineSwitch engineSwitch("1");
    CaptureDescription silent;
    silent.neverCompletes = true;
    Desktop desktop{silent};
    // Measured on the real clock, as this wait isn't taken from the simulated one.
    const auto start = std::chrono::steady_clock::now();
    const auto captured = desktop.capture();
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->engine, windowListEngine);
    // Only the lower limit is checked; a busy machine may take longer.
    EXPECT_GE(waited, screenCaptureKitWait);
    // The silent engine was asked once and not tried again before the fallback.
    EXPECT_EQ(desktop.desktop().captureRequests().size(), 1u);
}

TEST(ScreenCaptureConfiguration, BackingScaleOfTheFirstScreenTheWindowTouches) {
    // The three scales differ, so the result tells which screen supplied it. The main screen
    // appears in none of the lists, which means that 3.0 can only come from the fallback.
    const ScreenInfo left{makeRect(0, 0, 1000, 800), makeRect(0, 0, 1000, 775), 2.0, 1};
    const ScreenInfo right{makeRect(1000, 0, 1000, 800), makeRect(1000, 0, 1000, 800), 1.0, 2};
    const ScreenInfo main{makeRect(-500, 2000, 100, 100), makeRect(-500, 2000, 100, 100), 3.0, 3};
    struct Case {
        std::string name;
        Rect bounds;
        std::vector<ScreenInfo> screens;
        std::optional<ScreenInfo> mainScreen;
        double expected;
    };
    // The right screen ends at x = 1000 + 1000 = 2000, so a window starting there only touches it
    // and gets the main screen's scale. The window from 900 to 1100 overlaps both, and the list is
    // reversed to show that order decides, not position. Without a main screen the scale is 2.0.
    const Case cases[] = {
        {"inside the first", makeRect(10, 10, 100, 100), {left, right}, main, 2.0},
        {"inside the second", makeRect(1200, 10, 100, 100), {left, right}, main, 1.0},
        {"across both: the first listed wins", makeRect(900, 10, 200, 100), {right, left}, main, 1.0},
        {"only touching an edge", makeRect(2000, 0, 100, 100), {left, right}, main, 3.0},
        {"off every screen", makeRect(5000, 5000, 10, 10), {left, right}, main, 3.0},
        {"off every screen, no main screen", makeRect(5000, 5000, 10, 10), {left, right}, std::nullopt, 2.0},
        {"no screens at all", makeRect(0, 0, 10, 10), {}, std::nullopt, 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenCaptureConfiguration::backingScaleFactor(c.bounds, c.screens, c.mainScreen), c.expected)
            << c.name;
    }
}

TEST(ScreenCaptureConfiguration, PixelLengths) {
    struct Case {
        double points;
        double scale;
        int expected;
    };
    // Fractions round up: 300.25 at 2x is 600.5 and gives 601, and 0.2 at 2x is 0.4 and gives 1.
    // Zero, negative and NaN lengths also give 1, so an image never has an empty side, and huge
    // values stop at the largest int.
    const Case cases[] = {
        {300.5, 2.0, 601}, {300.25, 2.0, 601}, {300, 1.5, 450}, {0.2, 2.0, 1},  {0, 2.0, 1},
        {-40, 2.0, 1},     {std::nan(""), 2.0, 1}, {1e300, 2.0, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenCaptureConfiguration::pixelLength(c.points, c.scale), c.expected) << c.points;
    }
}

} // namespace
} // namespace quillonix
