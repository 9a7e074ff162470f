#include "PermissionTestPlatform.h"

#include "permissions/PermissionStatusRefreshCoordinator.h"
#include "permissions/PermissionStatusSnapshotProbe.h"
#include "permissions/PermissionWorkQueues.h"
#include "platform/MainRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

using namespace quillonix;
using namespace quillonix::testing;
using quillonix::core::PermissionStatusSnapshot;

namespace {

// A queue that holds its work until the test runs it.
struct HeldQueue {
    std::vector<std::function<void()>> work;
    PostWork poster() {
        return [this](std::function<void()> piece) { work.push_back(std::move(piece)); };
    }
    // Runs what was held when called; work posted meanwhile waits.
    std::size_t runHeld() {
        std::vector<std::function<void()>> now;
        now.swap(work);
        for (auto& piece : now) piece();
        return now.size();
    }
};

struct Recorder {
    int probes = 0;
    std::vector<PermissionStatusSnapshot> handled;
};

} // namespace

TEST(PermissionStatusRefreshCoordinator, RefreshesWhileOneIsUnderWayAreDropped) {
    HeldQueue worker;
    HeldQueue callback;
    Recorder recorder;
    PermissionStatusSnapshot next{true, false};
    auto coordinator = PermissionStatusRefreshCoordinator::make(
        worker.poster(), callback.poster(),
        [&] {
            ++recorder.probes;
            return next;
        },
        [&](PermissionStatusSnapshot snapshot) { recorder.handled.push_back(snapshot); });

    coordinator->refresh();
    coordinator->refresh();
    coordinator->refresh();
    EXPECT_TRUE(coordinator->isRefreshing());
    EXPECT_EQ(worker.runHeld(), 1u);
    EXPECT_EQ(recorder.probes, 1);
    EXPECT_TRUE(recorder.handled.empty()) << "the handler runs on the callback queue, not the worker";

    // Probed but not yet handed back: still under way.
    coordinator->refresh();
    EXPECT_TRUE(worker.work.empty());
    EXPECT_EQ(callback.runHeld(), 1u);
    EXPECT_EQ(recorder.handled, (std::vector<PermissionStatusSnapshot>{{true, false}}));
    EXPECT_FALSE(coordinator->isRefreshing());

    // Once handed back, the next request probes again and sees the change.
    next = {true, true};
    coordinator->refresh();
    EXPECT_EQ(worker.runHeld(), 1u);
    EXPECT_EQ(callback.runHeld(), 1u);
    EXPECT_EQ(recorder.probes, 2);
    EXPECT_EQ(recorder.handled, (std::vector<PermissionStatusSnapshot>{{true, false}, {true, true}}));
}

TEST(PermissionStatusRefreshCoordinator, HandlerMayAskForTheNextRefresh) {
    HeldQueue worker;
    HeldQueue callback;
    int handled = 0;
    std::shared_ptr<PermissionStatusRefreshCoordinator> coordinator;
    coordinator = PermissionStatusRefreshCoordinator::make(
        worker.poster(), callback.poster(), [] { return PermissionStatusSnapshot{}; },
        [&](PermissionStatusSnapshot) {
            if (++handled == 1) coordinator->refresh();
        });
    coordinator->refresh();
    worker.runHeld();
    callback.runHeld();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(worker.work.size(), 1u) << "the refresh asked from the handler was accepted";
    worker.runHeld();
    coordinator.reset();  // the refresh under way keeps the coordinator alive
    EXPECT_EQ(callback.runHeld(), 1u);
    EXPECT_EQ(handled, 2);
}

TEST(PermissionStatusRefreshCoordinator, ProbesOnTheWorkerAndHandsTheSnapshotToTheMainThread) {
    // The onboarding window's arrangement: a real serial worker thread, the
    // main run loop as callback queue, the settled probe of the platform.
    PermissionTestPlatform test(grantedAfter(2), denied());
    platform::MainRunLoop loop;

    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    std::atomic<int> probes{0};
    std::atomic<bool> probedOffMain{false};
    std::vector<PermissionStatusSnapshot> handled;
    bool handledOnMain = false;

    const std::shared_ptr<WorkQueue> worker = makePermissionRefreshWorkerQueue();
    auto coordinator = PermissionStatusRefreshCoordinator::make(
        WorkQueue::poster(worker),
        [&loop](std::function<void()> work) { loop.postToMain(std::move(work)); },
        [&] {
            ++probes;
            probedOffMain = !loop.isMainThread();
            std::unique_lock lock(gateMutex);
            gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return gateOpen; });
            lock.unlock();
            return permissionStatusSnapshotSettled(*test.platform);
        },
        [&](PermissionStatusSnapshot snapshot) {
            handled.push_back(snapshot);
            handledOnMain = loop.isMainThread();
            loop.terminate();
        });

    struct Delegate final : platform::ApplicationDelegate {
        std::function<void()> launched;
        void applicationDidFinishLaunching() override { launched(); }
        void applicationWillTerminate() override {}
    } delegate;
    delegate.launched = [&] {
        // Three requests in quick succession while the probe is held.
        coordinator->refresh();
        coordinator->refresh();
        coordinator->refresh();
        {
            std::lock_guard lock(gateMutex);
            gateOpen = true;
        }
        gateChanged.notify_all();
        // A watchdog, so a lost hand-back fails the test instead of hanging it.
        loop.postAfter(std::chrono::seconds(20), [&loop] { loop.terminate(); });
    };
    loop.run(delegate);
    // The worker may still be returning from its post to the loop; let it
    // finish before the loop goes away.
    std::promise<void> drained;
    worker->async([&drained] { drained.set_value(); });
    drained.get_future().wait();

    EXPECT_EQ(probes.load(), 1);
    EXPECT_TRUE(probedOffMain.load());
    EXPECT_EQ(handled, (std::vector<PermissionStatusSnapshot>{{true, false}}));
    EXPECT_TRUE(handledOnMain);
}
