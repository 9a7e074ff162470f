/*
 * Builds the permission queues' labels from the host bundle identifier and hands out the queues:
 * one shared instance for probes, a separate one per call for refreshing.
 */
#include "permissions/PermissionWorkQueues.h"

namespace quillonix {

std::string permissionStatusQueueLabel() {
    return std::string(QUILLONIX_HOST_BUNDLE_ID) + ".computer-use-permission-status";
}

std::string permissionRefreshQueueLabel() {
    return std::string(QUILLONIX_HOST_BUNDLE_ID) + ".computer-use-permission-refresh";
}

WorkQueue& permissionStatusProbeQueue() {
    // Initialisation of a local static is thread-safe, so racing first callers get the same queue.
    static WorkQueue* const queue = new WorkQueue(permissionStatusQueueLabel(), WorkQueue::Attribute::concurrent);
    return *queue;
}

std::shared_ptr<WorkQueue> makePermissionRefreshWorkerQueue() {
    return std::make_shared<WorkQueue>(permissionRefreshQueueLabel(), WorkQueue::Attribute::serial);
}

} // namespace quillonix
