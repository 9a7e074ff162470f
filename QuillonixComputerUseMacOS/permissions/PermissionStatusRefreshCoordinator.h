#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"
#include "permissions/PostWork.h"

#include <functional>
#include <memory>
#include <mutex>

namespace quillonix {

// Re-checks the permissions off the main thread and hands the result back.
// Requests that arrive while a check is under way are dropped, not queued:
// the check in progress already answers them, and the permission window asks
// often (on every activation and every drag-assistant follow step).
class PermissionStatusRefreshCoordinator : public std::enable_shared_from_this<PermissionStatusRefreshCoordinator> {
public:
    using Probe = std::function<core::PermissionStatusSnapshot()>;
    using Handler = std::function<void(core::PermissionStatusSnapshot)>;

    // `probe` runs on `workerQueue` and may block; `handler` runs on
    // `callbackQueue` (the main thread in the onboarding window). Whatever
    // stands behind the two queues must outlive the work posted to them.
    static std::shared_ptr<PermissionStatusRefreshCoordinator> make(PostWork workerQueue, PostWork callbackQueue,
                                                                    Probe probe, Handler handler);

    // Thread-safe. Each accepted refresh keeps the coordinator alive until its
    // handler has run.
    void refresh();

    // Whether a refresh has been accepted and its handler not yet called.
    bool isRefreshing() const;

private:
    PermissionStatusRefreshCoordinator(PostWork workerQueue, PostWork callbackQueue, Probe probe, Handler handler);

    const PostWork callbackQueue_;
    const Handler handler_;
    const Probe probe_;
    mutable std::mutex stateLock_;
    const PostWork workerQueue_;
    bool refreshInFlight_ = false;
};

} // namespace quillonix
