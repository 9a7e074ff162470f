/*
 * Exercises WorkQueue with real threads: order and overlap on a serial queue, simultaneous starts
 * on a concurrent one, and release of a queue from inside its own work. It then checks the labels
 * and kinds of the two permission queues and captures snapshots from several threads at once.
 * Several tests put the queue in an inner scope, because its destruction waits for the posted work
 * and so makes the results ready to read. Waits have a time limit, so a fault shows up as a failed
 * check.
 */
#include "permissions/PermissionStatusSnapshotProbe.h"
#include "permissions/PermissionWorkQueues.h"
#include "permissions/WorkQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillonix;

namespace {

// Counts how many pieces of work run at once.
struct Overlap {
    std::mutex mutex;
    int running = 0;
    // Highest value running has reached; it stays at 1 if no two pieces overlapped.
    int most = 0;
    void enter() {
        std::lock_guard lock(mutex);
        most = std::max(most, ++running);
    }
    void leave() {
        std::lock_guard lock(mutex);
        --running;
    }
};

} // namespace

TEST(WorkQueue, SerialQueueRunsOnePieceAtATimeInOrder) {
    Overlap overlap;
    std::vector<int> order;
    std::mutex orderMutex;
    {
        WorkQueue queue("serial", WorkQueue::Attribute::serial);
        for (int i = 0; i < 20; ++i) {
            queue.async([&, i] {
                overlap.enter();
                // Holds each piece open for a moment, so that an overlap would have time to show.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                {
                    std::lock_guard lock(orderMutex);
                    order.push_back(i);
                }
                overlap.leave();
            });
        }
        // Destruction lets everything already posted finish.
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    // Read without the lock, since the queue is gone and no work can still be running.
    EXPECT_EQ(overlap.most, 1);
}

TEST(WorkQueue, ConcurrentQueueStartsEveryPieceWithoutWaitingForTheOthers) {
    // Three pieces that each wait for all three to have started.
    constexpr int pieces = 3;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int met = 0;
    {
        WorkQueue queue("concurrent", WorkQueue::Attribute::concurrent);
        for (int i = 0; i < pieces; ++i) {
            queue.async([&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                // The wait gives up the mutex, which lets the other pieces get in and count
                // themselves; it holds the mutex again on return, so met needs no lock of its own.
                // Run one at a time, the first two pieces would time out with started at 1 and 2,
                // and only the third would meet, giving 1 instead of 3.
                if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == pieces; })) ++met;
            });
        }
    }
    EXPECT_EQ(met, pieces);
}

TEST(WorkQueue, QueueReleasedFromItsOwnWorkWindsDownCleanly) {
    for (const WorkQueue::Attribute attribute : {WorkQueue::Attribute::serial, WorkQueue::Attribute::concurrent}) {
        auto queue = std::make_shared<WorkQueue>("self-releasing", attribute);
        std::promise<void> ran;
        std::future<void> done = ran.get_future();
        // The work holds the last reference once the test lets go of its own.
        queue->async([keep = queue, &ran]() mutable {
            // If the test has already let go, this destroys the queue on its own thread, where
            // waiting for its own work to end would never finish. The promise is set afterwards,
            // so it proves that the release returned.
            keep.reset();
            ran.set_value();
        });
        queue.reset();
        EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
}

TEST(WorkQueue, PermissionQueuesCarryTheHostBundleIdentifier) {
    EXPECT_EQ(permissionStatusQueueLabel(), std::string(QUILLONIX_HOST_BUNDLE_ID) + ".computer-use-permission-status");
    EXPECT_EQ(permissionRefreshQueueLabel(),
              std::string(QUILLONIX_HOST_BUNDLE_ID) + ".computer-use-permission-refresh");
    EXPECT_EQ(permissionStatusProbeQueue().label(), permissionStatusQueueLabel());
    EXPECT_EQ(permissionStatusProbeQueue().attribute(), WorkQueue::Attribute::concurrent);
    // The same address twice: callers share one probe queue.
    EXPECT_EQ(&permissionStatusProbeQueue(), &permissionStatusProbeQueue());
    const std::shared_ptr<WorkQueue> refresh = makePermissionRefreshWorkerQueue();
    EXPECT_EQ(refresh->label(), permissionRefreshQueueLabel());
    EXPECT_EQ(refresh->attribute(), WorkQueue::Attribute::serial);
}

TEST(WorkQueue, CapturesFromManyThreadsShareTheProbeQueue) {
    // Several connection threads may want a snapshot at once; each must get
    // its own answers back.
    std::vector<std::thread> threads;
    // One slot for each thread, so the counts need no lock.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int round = 0; round < 50; ++round) {
                // In the same round, neighbouring threads expect opposite answers: in round 0,
                // thread 0 expects true and thread 1 false. An answer delivered to the wrong
                // caller can therefore be noticed.
                const bool accessibility = (t + round) % 2 == 0;
                const bool screenshots = round % 3 == 0;
                const auto snapshot = PermissionStatusSnapshotProbe::capture([&] { return accessibility; },
                                                                             [&] { return screenshots; });
                if (snapshot != core::PermissionStatusSnapshot{accessibility, screenshots}) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
