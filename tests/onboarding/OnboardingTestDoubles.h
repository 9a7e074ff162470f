/*
 * Stands in for the application loop, the worker queue, the desktop and the windows that
 * onboarding code works with, so that a test decides when anything happens. Posted and delayed
 * work waits in queues until the test advances virtual time or drains the worker. The desktop
 * double answers from public fields that the test sets and logs requests as events. The interface
 * double creates fake windows and panels and keeps their state and callbacks, so a test can
 * inspect them and press their buttons.
 */
#pragma once

#include "onboarding/OnboardingViews.h"
#include "permissions/PostWork.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/ScreenCapturePermission.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::testing {

using namespace std::chrono_literals;

// A main run loop on virtual time: posted work runs when the test lets time
// pass, delayed work at its due time, in order.
class VirtualTimeApplication final : public platform::Application {
public:
    // Returns right after the launch callback instead of looping; from then on the test drives the
    // work through advance() and runQueued().
    int run(platform::ApplicationDelegate& delegate) override {
        delegate.applicationDidFinishLaunching();
        return 0;
    }
    void postToMain(std::function<void()> work) override { queue_.push_back(std::move(work)); }
    std::shared_ptr<platform::DeferredTask> postAfter(std::chrono::milliseconds delay,
                                                      std::function<void()> work) override {
        // The task is shared between the caller, who may cancel it, and the timer, which looks at
        // it when due. The sequence number keeps timers with the same due time in the order they
        // were posted.
        auto task = std::make_shared<Task>();
        timers_.push_back(Timer{now_ + delay, sequence_++, task, std::move(work)});
        return task;
    }
    // Only counted, so the test goes on and can check how often an exit was asked for.
    void terminate() override { ++terminations; }

    // Runs everything that is due, letting `duration` of virtual time pass.
    void advance(std::chrono::milliseconds duration) {
        // Time moves from timer to timer, not in one jump. With timers at 30 and 80 ms,
        // advance(100ms) stops at 30, at 80 and then at 100. Work at 30 that posts a further 50 ms
        // delay lands on 80 and still runs in the same call.
        const auto target = now_ + duration;
        for (;;) {
            // Drained on every round, so work posted by one timer runs before the next timer does.
            runQueued();
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == timers_.end() || next->due > target) break;
            // Taken out of the list before it runs, because the work may call postAfter(), and
            // growing the vector would invalidate the iterator.
            Timer timer = std::move(*next);
            timers_.erase(next);
            // Set before the work runs, so now() and new delays inside it count from the due time
            // and not from the target.
            now_ = timer.due;
            // A cancelled timer stays in the list until it is due and is then dropped without
            // running.
            if (!timer.task->isCancelled()) timer.work();
        }
        now_ = target;
    }
    void runQueued() {
        // Work that posts more work keeps the loop going, so the queue is empty on return. Each
        // item is removed before it is called, which lets it add to the queue freely.
        while (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            work();
        }
    }
    std::chrono::milliseconds now() const { return now_; }

    int terminations = 0;

private:
    struct Task final : platform::DeferredTask {
        bool cancelled = false;
        void cancel() override { cancelled = true; }
        bool isCancelled() const override { return cancelled; }
    };
    struct Timer {
        std::chrono::milliseconds due;
        long sequence;
        std::shared_ptr<Task> task;
        std::function<void()> work;
    };
    std::deque<std::function<void()>> queue_;
    std::vector<Timer> timers_;
    std::chrono::milliseconds now_{0};
    long sequence_ = 0;
};

// A worker queue the test drains when it chooses.
struct ManualWorker {
    std::deque<std::function<void()>> work;
    // The returned function holds a pointer to this worker, so the worker must stay in place and
    // outlive whoever posts to it.
    PostWork poster() {
        return [this](std::function<void()> item) { work.push_back(std::move(item)); };
    }
    // Also runs items that are posted while it drains, so no work is left afterwards.
    void runAll() {
        while (!work.empty()) {
            auto item = std::move(work.front());
            work.pop_front();
            item();
        }
    }
};

// The desktop the drag assistant looks at: a window list, screens and a
// frontmost application the test sets.
class OnboardingTestDesktop final : public platform::WindowServer,
                                    public platform::Screens,
                                    public platform::Workspace,
                                    public platform::ScreenCapturePermission {
public:
    OnboardingTestDesktop() {
        // One 1440 x 900 screen, display 1, a 25-point menu bar.
        screenList = {platform::ScreenInfo{platform::makeRect(0, 0, 1440, 900),
                                           platform::makeRect(0, 0, 1440, 875), 2.0, 1}};
        // Kept apart from the screen list: a test that changes one must change the other too if
        // they are to agree.
        displays[1] = platform::makeRect(0, 0, 1440, 900);
    }

    // The arguments are ignored and the test's list is returned as it stands, with no filtering.
    // Resetting the field plays a window server that gives no list at all.
    std::optional<nlohmann::json> copyWindowInfo(unsigned, std::uint32_t) override { return windowList; }
    std::optional<platform::PixelImage> createWindowImage(std::uint32_t, unsigned) override { return std::nullopt; }
    // The callback is dropped without being called, and so is the one for capturing a window image
    // below; code waiting for either gets no answer.
    void getShareableContent(std::function<void(platform::ShareableContentOutcome)>) override {}
    void captureWindowImage(std::uint32_t, const platform::CaptureConfiguration&,
                            std::function<void(platform::CaptureOutcome)>) override {}

    std::vector<platform::ScreenInfo> screens() override { return screenList; }
    std::optional<platform::ScreenInfo> mainScreen() override {
        if (screenList.empty()) return std::nullopt;
        return screenList.front();
    }
    // An unknown display number gives a default rectangle and not an error.
    platform::Rect displayBounds(std::uint32_t number) override {
        const auto found = displays.find(number);
        return found == displays.end() ? platform::Rect{} : found->second;
    }

    std::vector<platform::RunningApplication> runningApplications() override { return {}; }
    std::optional<platform::RunningApplication> runningApplication(int) override { return std::nullopt; }
    std::optional<platform::RunningApplication> frontmostApplication() override {
        if (!frontmostBundleId) return std::nullopt;
        // Only the bundle identifier varies; the other values are fixed, so tests should not rely
        // on them to tell applications apart.
        return platform::RunningApplication{"Front", frontmostBundleId, 77, {}, false, true, false};
    }
    bool unhide(int) override { return false; }
    bool activate(int, unsigned) override { return false; }
    bool isProcessAlive(int) override { return false; }
    bool openURL(const std::string& url) override {
        events.push_back("open " + url);
        return true;
    }

    bool preflight() override { return false; }
    // Recorded but still refused, like the preflight check, so the permission never appears
    // granted through this desktop.
    bool request() override {
        events.push_back("request screen capture");
        return false;
    }

    // A window-server record of an ordinary on-screen window.
    static nlohmann::json window(const std::string& owner, double x, double y, double width, double height) {
        // Layer 0 is the level of normal windows and an alpha of 1.0 is fully opaque, so only the
        // owner and the bounds differ between records.
        return {{platform::windowinfo::ownerName, owner},
                {platform::windowinfo::layer, 0},
                {platform::windowinfo::alpha, 1.0},
                {platform::windowinfo::bounds, {{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}}}};
    }
    // Replaces the whole list, so the settings window is then the only one. Calling it again with
    // other coordinates moves the window.
    void showSettings(double x, double y, double width = 780, double height = 560) {
        windowList = nlohmann::json::array({window("System Settings", x, y, width, height)});
    }

    // Starts as an empty list, meaning no windows, which is different from no value, meaning no
    // list could be had.
    std::optional<nlohmann::json> windowList = nlohmann::json::array();
    std::vector<platform::ScreenInfo> screenList;
    std::map<std::uint32_t, platform::Rect> displays;
    std::optional<std::string> frontmostBundleId;
    std::vector<std::string> events;  // URLs opened and screen-capture requests, in order
};

// That desktop, with everything the onboarding does not use from an empty
// simulated desktop.
class OnboardingTestPlatform final : public platform::Platform {
public:
    OnboardingTestPlatform()
        : simulated_(platform::simulated::SimulatedDesktop::make({}),
                     std::make_unique<platform::simulated::SimulatedClock>()) {}

    platform::Accessibility& accessibility() override { return simulated_.accessibility(); }
    platform::Events& events() override { return simulated_.events(); }
    // Four of the interfaces lead to this one object, so URLs opened through the workspace and
    // capture requests made through the permission end up in one event list, in order.
    platform::WindowServer& windowServer() override { return desktop; }
    platform::Workspace& workspace() override { return desktop; }
    platform::Screens& screens() override { return desktop; }
    platform::Pasteboard& pasteboard() override { return simulated_.pasteboard(); }
    platform::ScreenCapturePermission& screenCapturePermission() override { return desktop; }
    platform::Processes& processes() override { return simulated_.processes(); }
    platform::Clock& clock() override { return simulated_.clock(); }

    OnboardingTestDesktop desktop;

private:
    platform::simulated::SimulatedPlatform simulated_;
};

// What a panel went through; outlives the panel, which its assistant owns.
struct PanelState {
    bool visible = false;
    bool closed = false;
    std::optional<core::GeometryPoint> origin;
    // Counts every call, including those on a panel that is already visible, so a test can see
    // repeated ordering.
    int frontOrders = 0;
};

struct FakePanel final : PermissionDragAssistantPanel {
    // Shared with the interface double, which lets a test read the state after the panel itself
    // has been destroyed.
    std::shared_ptr<PanelState> state = std::make_shared<PanelState>();
    bool isVisible() const override { return state->visible; }
    void setOrigin(core::GeometryPoint point) override { state->origin = point; }
    void orderFront() override {
        state->visible = true;
        ++state->frontOrders;
    }
    void orderOut() override { state->visible = false; }
    // Sets a flag that orderOut() leaves alone, so a test can tell a closed panel from one that is
    // merely hidden.
    void close() override {
        state->visible = false;
        state->closed = true;
    }
};

struct FakeWindow final : PermissionWindowView {
    std::function<void()> closed;
    bool visible = false;
    // Matches the visible area of the default screen, 900 points less the 25 of the menu bar.
    // Reset it to play a window that has no screen.
    std::optional<core::GeometryRect> visibleFrame{core::GeometryRect{0, 0, 1440, 875}};
    std::optional<core::PermissionStatusSnapshot> status;
    int builds = 0;
    void show() override { visible = true; }
    void close() override {
        // The callback fires only when a visible window closes. Visibility is cleared first, so a
        // callback that calls close() again does not set off a second round.
        const bool wasVisible = visible;
        visible = false;
        if (wasVisible && closed) closed();
    }
    bool isVisible() const override { return visible; }
    std::optional<core::GeometryRect> screenVisibleFrame() const override { return visibleFrame; }
    std::optional<core::PermissionStatusSnapshot> permissionStatus() const override { return status; }
    // Keeps the latest snapshot, which permissionStatus() then returns, and counts the builds so a
    // test can spot a needless or missing rebuild.
    void build(core::PermissionStatusSnapshot snapshot) override {
        status = snapshot;
        ++builds;
    }
};

// Hands out fakes and keeps hold of them (and of the callbacks they were
// made with) for the test to look at and press.
struct FakeInterface final : OnboardingUserInterface {
    std::vector<std::shared_ptr<PanelState>> panels;
    std::vector<std::function<void()>> panelCloseButtons;
    // Points into a window owned by the code that asked for it, so it is valid only while that
    // owner keeps the window. A second window replaces it.
    FakeWindow* window = nullptr;
    PermissionWindowCallbacks windowCallbacks;

    std::unique_ptr<PermissionWindowView> makePermissionWindow(PermissionWindowCallbacks callbacks) override {
        auto made = std::make_unique<FakeWindow>();
        // Copied before the callbacks are moved into the field below; in the other order the
        // window would get a moved-from function.
        made->closed = callbacks.closed;
        windowCallbacks = std::move(callbacks);
        window = made.get();
        return made;
    }
    std::unique_ptr<PermissionDragAssistantPanel> makeDragAssistantPanel(PermissionKind,
                                                                         std::function<void()> closeRequested) override {
        auto made = std::make_unique<FakePanel>();
        panels.push_back(made->state);
        // Added in step with the panel states, so the button at an index belongs to the panel at
        // the same index.
        panelCloseButtons.push_back(std::move(closeRequested));
        return made;
    }
    // The panel made last. At least one must have been made, since back() on an empty vector is
    // undefined.
    PanelState& panel() { return *panels.back(); }
};

} // namespace quillonix::testing
