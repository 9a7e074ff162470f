/*
 * Runs the probe on one queue and the handler on another, with a single flag under a mutex that
 * admits one refresh at a time. The flag is set before the probe is posted and cleared just before
 * the handler is called.
 */
#include "permissions/PermissionStatusRefreshCoordinator.h"

namespace quillonix {

std::shared_ptr<PermissionStatusRefreshCoordinator> PermissionStatusRefreshCoordinator::make(PostWork workerQueue,
                                                                                             PostWork callbackQueue,
                                                                                             Probe probe,
                                                                                             Handler handler) {
    // The constructor is private, so std::make_shared cannot reach it; refresh() needs the object
    // to be owned by a shared_ptr.
    return std::shared_ptr<PermissionStatusRefreshCoordinator>(new PermissionStatusRefreshCoordinator(
        std::move(workerQueue), std::move(callbackQueue), std::move(probe), std::move(handler)));
}

PermissionStatusRefreshCoordinator::PermissionStatusRefreshCoordinator(PostWork workerQueue, PostWork callbackQueue,
                                                                       Probe probe, Handler handler)
    : callbackQueue_(std::move(callbackQueue)),
      handler_(std::move(handler)),
      probe_(std::move(probe)),
      workerQueue_(std::move(workerQueue)) {}

void PermissionStatusRefreshCoordinator::refresh() {
    {
        // Test and set share one lock, so two threads cannot both start a check. It is released
        // before posting, since a queue that runs work at once would otherwise lock the mutex
        // twice.
        std::lock_guard lock(stateLock_);
        if (refreshInFlight_) {
            return;
        }
        refreshInFlight_ = true;
    }
    workerQueue_([self = shared_from_this()] {
        const core::PermissionStatusSnapshot snapshot = self->probe_();
        self->callbackQueue_([self, snapshot] {
            {
                std::lock_guard lock(self->stateLock_);
                // Cleared first, so a refresh requested by the handler is accepted, not dropped.
                self->refreshInFlight_ = false;
            }
            // Outside the lock: the handler may well ask for another refresh.
            self->handler_(snapshot);
        });
    });
}

bool PermissionStatusRefreshCoordinator::isRefreshing() const {
    std::lock_guard lock(stateLock_);
    return refreshInFlight_;
}

} // namespace quillonix
