/*
 * Checks the window-server side of the simulated desktop: window lists, window images,
 * asynchronous capture and screen geometry. Synchronous calls return an empty result when there is
 * no answer, while the capture engine reports through callbacks, which a small waiting helper
 * turns into values a test can check. Special behaviour such as a delay, an error or a malformed
 * record is set on the description before the desktop is made.
 */
#include "PlatformTestDesktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillonix::platform::simulated {
namespace {

using testing::editorDesktop;
using testing::editorPid;

// Makes a window without a title, so its record has no kCGWindowName unless a test adds one.
WindowDescription window(std::uint32_t number, Rect bounds) {
    WindowDescription described;
    described.id = "w" + std::to_string(number);
    described.number = number;
    described.bounds = bounds;
    return described;
}

// Waits for one asynchronous completion, at most `limit`.
template <typename Outcome>
class Completion {
public:
    // The returned function keeps a plain pointer to this object, so the object has to stay alive
    // as long as a call may still arrive.
    std::function<void(Outcome)> callback() {
        return [this](Outcome outcome) {
            std::lock_guard lock(mutex_);
            outcome_ = std::move(outcome);
            done_.notify_all();
        };
    }
    std::optional<Outcome> wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The predicate covers a completion that arrived before the wait began, whose notification
        // would otherwise be missed, and it also ignores spurious wake-ups. On a timeout the
        // outcome is still empty, and that empty value is returned.
        done_.wait_for(lock, limit, [&] { return outcome_.has_value(); });
        return outcome_;
    }

private:
    // Guards outcome_, which is written by the completion and read by the waiting test, possibly
    // on different threads.
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Outcome> outcome_;
};

TEST(SimulatedWindowServer, RecordsListVisibleWindowsFrontToBackWithEveryKey) {
    auto description = editorDesktop({});
    description.applications[0].windows[0].alpha = 0.5;
    auto odd = window(30, makeRect(0, 0, 40, 40));
    // An override replaces the value of a key, even with the wrong type, and an omitted key is
    // left out. Code that reads these records can so be tested against damaged ones.
    odd.recordOverrides = {{"kCGWindowLayer", "zero"}};
    odd.omittedKeys = {"kCGWindowNumber"};
    description.applications[0].windows.push_back(odd);
    auto closed = window(31, makeRect(0, 0, 400, 400));
    closed.open = false;
    description.applications[0].windows.push_back(closed);
    ApplicationDescription hidden;
    hidden.name = "Hidden";
    hidden.pid = 700;
    hidden.hidden = true;
    hidden.windows.push_back(window(40, makeRect(0, 0, 400, 400)));
    description.applications.push_back(hidden);
    // Extra records are added as they stand after the real windows, here one with a single
    // unusable key.
    description.extraWindowRecords.push_back({{"kCGWindowOwnerPID", "not a pid"}});
    auto desktop = SimulatedDesktop::make(description);

    const auto records = *desktop->copyWindowInfo(windowlist::optionOnScreenOnly, 0);
    // The three are the editor's window, the odd one and the extra record. The closed window and
    // the hidden application's window are left out.
    ASSERT_EQ(records.size(), 3u);
    // The whole object is compared, so a key added to or lost from the record fails here.
    EXPECT_EQ(records[0], nlohmann::json::parse(R"({
        "kCGWindowOwnerPID": 500, "kCGWindowOwnerName": "Editor", "kCGWindowNumber": 10, "kCGWindowLayer": 0,
        "kCGWindowBounds": {"X": 100.0, "Y": 100.0, "Width": 600.0, "Height": 400.0},
        "kCGWindowAlpha": 0.5, "kCGWindowSharingState": 1, "kCGWindowIsOnscreen": true, "kCGWindowName": "Draft"})"));
    EXPECT_EQ(records[1]["kCGWindowLayer"], "zero");
    EXPECT_FALSE(records[1].contains("kCGWindowNumber"));
    EXPECT_FALSE(records[1].contains("kCGWindowName"));
    EXPECT_EQ(records[2]["kCGWindowOwnerPID"], "not a pid");
    // Asked for every window, the hidden application's window is there too, off screen.
    const auto all = *desktop->copyWindowInfo(0, 0);
    // The hidden application's window joins the list between the others and the extra record. The
    // closed window 31 is missing even from this fuller list.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2]["kCGWindowNumber"], 40);
    EXPECT_EQ(all[2]["kCGWindowIsOnscreen"], false);

    // Unhiding and activating bring the hidden window to the front.
    ASSERT_TRUE(desktop->activate(700, 1));
    EXPECT_EQ(desktop->windowOrder(), (std::vector<std::uint32_t>{40, 10, 30}));
}

TEST(SimulatedWindowServer, TheWholeAnswerCanBeMissingOrMalformed) {
    auto missing = editorDesktop({});
    missing.windowListAvailable = false;
    EXPECT_FALSE(SimulatedDesktop::make(missing)->copyWindowInfo(1, 0));
    auto malformed = editorDesktop({});
    malformed.windowListOverride = nlohmann::json{{"not", "a list"}};
    // An answer that is not a list of window records is passed on unchanged, without being
    // repaired or refused.
    EXPECT_EQ(*SimulatedDesktop::make(malformed)->copyWindowInfo(1, 0), (nlohmann::json{{"not", "a list"}}));
}

TEST(SimulatedWindowServer, WindowImagesHaveTheBackingScaleAndStayTheSame) {
    auto description = editorDesktop({});
    description.applications[0].windows.push_back(window(50, makeRect(100, 100, 300, 200)));
    description.applications[0].windows.back().capture.imageAvailable = false;
    auto desktop = SimulatedDesktop::make(description);

    const auto image = desktop->createWindowImage(testing::editorWindow, 9);
    ASSERT_TRUE(image);
    // The window is 600 by 400 points on a screen with scale 2.0, which gives 1200 by 800 pixels.
    EXPECT_EQ(image->width, 1200);
    EXPECT_EQ(image->height, 800);
    EXPECT_TRUE(image->isValid());
    // Two captures of an unchanged window must be equal in content, so that callers can compare
    // images to detect a change.
    EXPECT_EQ(*desktop->createWindowImage(testing::editorWindow, 9), *image);
    // A known window whose image is declared unavailable and an unknown window number give the
    // same empty result.
    EXPECT_FALSE(desktop->createWindowImage(50, 9));
    EXPECT_FALSE(desktop->createWindowImage(999, 9));
}

TEST(SimulatedWindowServer, TheCaptureEngineListsCapturesLateOrNever) {
    auto description = editorDesktop({});
    auto unlisted = window(60, makeRect(0, 0, 100, 100));
    unlisted.capture.listed = false;
    auto late = window(61, makeRect(0, 0, 100, 100));
    late.capture.delayMilliseconds = 150;
    auto never = window(62, makeRect(0, 0, 100, 100));
    never.capture.neverCompletes = true;
    auto failing = window(63, makeRect(0, 0, 100, 100));
    failing.capture.error = "stream failed";
    // The windows are copied into the description here, so their capture settings have to be
    // complete before this loop.
    for (auto* w : {&unlisted, &late, &never, &failing}) {
        description.applications[0].windows.push_back(*w);
    }
    auto desktop = SimulatedDesktop::make(description);

    Completion<ShareableContentOutcome> content;
    desktop->getShareableContent(content.callback());
    const auto listed = content.wait(std::chrono::seconds(5));
    ASSERT_TRUE(listed);
    std::vector<std::uint32_t> numbers;
    for (const auto& shareable : std::get<ShareableContent>(*listed).windows) {
        numbers.push_back(shareable.windowId);
    }
    // Only window 60 is left out. The slow, the silent and the failing window are all listed,
    // because their trouble shows only when they are captured.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{10, 61, 62, 63}));

    // The configuration sets the size of the result, 64 by 32, whatever the window's own size.
    const CaptureConfiguration configuration{64, 32, true, true, false, true, true};
    Completion<CaptureOutcome> now;
    desktop->captureWindowImage(10, configuration, now.callback());
    const auto image = now.wait(std::chrono::seconds(5));
    ASSERT_TRUE(image);
    EXPECT_EQ(std::get<PixelImage>(*image).width, 64);
    EXPECT_EQ(std::get<PixelImage>(*image).height, 32);

    Completion<CaptureOutcome> slow;
    // The clock starts before the request, so the measured time includes the full delay and can't
    // fall below 150 ms.
    const auto started = std::chrono::steady_clock::now();
    desktop->captureWindowImage(61, configuration, slow.callback());
    ASSERT_TRUE(slow.wait(std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));

    Completion<CaptureOutcome> forever;
    desktop->captureWindowImage(62, configuration, forever.callback());
    // This wait has to run its full 200 ms, since silence can be shown only by letting the limit
    // pass.
    EXPECT_FALSE(forever.wait(std::chrono::milliseconds(200)));

    Completion<CaptureOutcome> broken;
    desktop->captureWindowImage(63, configuration, broken.callback());
    EXPECT_EQ(std::get<CaptureError>(*broken.wait(std::chrono::seconds(5))).description, "stream failed");

    // Requests are recorded when made, so the silent and the failing one count too. Listing the
    // content adds none.
    EXPECT_EQ(desktop->captureRequests().size(), 4u);
    EXPECT_EQ(desktop->captureRequests()[0], std::make_pair(std::uint32_t{10}, configuration));
}

TEST(SimulatedWindowServer, CapturesChainFromCompletionsAndDieWithTheDesktop) {
    auto description = editorDesktop({});
    // The delay of one minute is far longer than the test may take, so the capture is surely still
    // pending when the desktop is destroyed.
    description.applications[0].windows[0].capture.delayMilliseconds = 60'000;
    auto desktop = SimulatedDesktop::make(description);
    auto calls = std::make_shared<std::atomic<int>>(0);

    // As a capture does it: ask for the content, then capture from its completion.
    Completion<CaptureOutcome> chained;
    // The completion uses a plain pointer, because a shared one held by the desktop's own callback
    // could keep the desktop alive past the reset below.
    auto* server = desktop.get();
    desktop->getShareableContent([server, calls, &chained](ShareableContentOutcome) {
        server->captureWindowImage(testing::editorWindow, CaptureConfiguration{8, 8}, [calls](CaptureOutcome) {
            ++*calls;
        });
        // The error serves merely as a signal that the capture has been requested. Without waiting
        // for it, the desktop might be destroyed before there was a pending capture to drop.
        chained.callback()(CaptureError{"asked"});
    });
    ASSERT_TRUE(chained.wait(std::chrono::seconds(5)));

    const auto started = std::chrono::steady_clock::now();
    desktop.reset();  // the pending capture is dropped, not waited for
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The counter is shared with the callback and outlives the desktop, so it can still be read
    // here. Zero means the dropped capture was not completed, not even with an error.
    EXPECT_EQ(calls->load(), 0);
}

TEST(SimulatedWindowServer, WithoutScreenRecordingThereAreNoPixels) {
    auto description = editorDesktop({});
    description.screenCapture = PermissionDescription{PermissionDescription::Kind::denied, 0};
    auto desktop = SimulatedDesktop::make(description);
    EXPECT_FALSE(desktop->createWindowImage(testing::editorWindow, 9));
    EXPECT_FALSE(desktop->preflight());
    Completion<ShareableContentOutcome> content;
    desktop->getShareableContent(content.callback());
    // Denied permission is reported to the callback as an error, so a waiting caller gets an
    // answer and does not run into its time limit.
    EXPECT_TRUE(std::holds_alternative<CaptureError>(*content.wait(std::chrono::seconds(5))));
}

TEST(SimulatedWindowServer, ScreensReportTheirFramesFromTheBottomLeftOfThePrimary) {
    DesktopDescription description;
    // Descriptions count y downwards from the top of the primary screen, so a screen that starts
    // above it has a negative y.
    description.screens = {ScreenDescription{makeRect(0, 0, 1512, 982), makeRect(0, 33, 1512, 900), 2.0, 1},
                           ScreenDescription{makeRect(1512, -100, 1920, 1080), makeRect(1512, -75, 1920, 1055), 1.0, 2}};
    // The index counts from 0, so the main screen is the second one, while the flip still uses the
    // height of the first.
    description.mainScreen = 1;
    auto desktop = SimulatedDesktop::make(description);

    const auto screens = desktop->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, makeRect(0, 0, 1512, 982));
    // The flipped y is the primary height minus the rectangle's lower edge: 982 - (33 + 900) = 49.
    // For the second screen's frame it is 982 - (-100 + 1080) = 2.
    EXPECT_EQ(screens[0].visibleFrame, makeRect(0, 49, 1512, 900));
    EXPECT_EQ(screens[1].frame, makeRect(1512, 2, 1920, 1080));
    EXPECT_EQ(screens[1].backingScaleFactor, 1.0);
    EXPECT_EQ(desktop->mainScreen(), screens[1]);
    // Display bounds are looked up by display number and keep the downward y of the description,
    // unlike the flipped frames above. An unknown number gives an empty rectangle.
    EXPECT_EQ(desktop->displayBounds(2), makeRect(1512, -100, 1920, 1080));
    EXPECT_EQ(desktop->displayBounds(9), Rect{});
}

} // namespace
} // namespace quillonix::platform::simulated
