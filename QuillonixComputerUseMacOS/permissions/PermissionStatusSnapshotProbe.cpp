/*
 * Runs two yes/no probes side by side on the shared concurrent queue and blocks the caller until
 * both have answered. Each queued closure runs its probe, then stores the answer and counts down
 * under one lock. The caller sleeps on the condition variable until the count reaches zero, then
 * copies out both answers.
 */
#include "permissions/PermissionStatusSnapshotProbe.h"

#include "permissions/PermissionProbes.h"
#include "permissions/PermissionWorkQueues.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillonix {

namespace {

// Shared ownership matters here: the last closure may still be releasing the lock when the caller
// wakes and returns, so neither side alone may own this state.
struct CaptureResult {
    std::mutex lock;
    std::condition_variable finished;
    int outstanding = 2;
    bool accessibilityGranted = false;
    bool screenshotsGranted = false;
};

} // namespace

core::PermissionStatusSnapshot PermissionStatusSnapshotProbe::capture(const Probe& accessibility,
                                                                      const Probe& screenshots) {
    auto result = std::make_shared<CaptureResult>();
    WorkQueue& queue = permissionStatusProbeQueue();
    // The probes are borrowed: this call does not return before both have run.
    queue.async([result, &accessibility] {
        // Run before taking the lock, so a slow probe does not hold up the other's answer.
        const bool granted = accessibility();
        std::lock_guard lock(result->lock);
        result->accessibilityGranted = granted;
        --result->outstanding;
        result->finished.notify_all();
    });
    queue.async([result, &screenshots] {
        const bool granted = screenshots();
        std::lock_guard lock(result->lock);
        result->screenshotsGranted = granted;
        --result->outstanding;
        result->finished.notify_all();
    });
    std::unique_lock lock(result->lock);
    // The predicate covers spurious wakeups and probes that finished before this wait began.
    result->finished.wait(lock, [&result] { return result->outstanding == 0; });
    return {result->accessibilityGranted, result->screenshotsGranted};
}

core::PermissionStatusSnapshot permissionStatusSnapshotSettled(platform::Platform& platform) {
    return PermissionStatusSnapshotProbe::capture([&platform] { return accessibilityTrustedSettled(platform); },
                                                  [&platform] { return screenCaptureTrustedSettled(platform); });
}

} // namespace quillonix
