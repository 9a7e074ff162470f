#pragma once

#include "permissions/WorkQueue.h"

#include <memory>
#include <string>

namespace quillonix {

// The host bundle identifier followed by ".computer-use-permission-status".
std::string permissionStatusQueueLabel();
// The host bundle identifier followed by ".computer-use-permission-refresh".
std::string permissionRefreshQueueLabel();

// The one concurrent queue of the process on which the two permission probes
// run side by side; created on first use and never destroyed, so a probe
// still running while the process exits never meets a destroyed queue.
WorkQueue& permissionStatusProbeQueue();

// A new serial queue for the onboarding window's status refresher.
std::shared_ptr<WorkQueue> makePermissionRefreshWorkerQueue();

} // namespace quillonix
