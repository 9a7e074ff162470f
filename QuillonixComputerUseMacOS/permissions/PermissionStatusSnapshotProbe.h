#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"

#include <functional>

namespace quillonix {

namespace platform { class Platform; }

struct PermissionStatusSnapshotProbe {
    using Probe = std::function<bool()>;

    // Runs both probes at the same time on the process's permission status
    // queue and waits, without a time limit, until both have answered. With
    // settled probes the snapshot therefore costs the longer of the two waits
    // (about 2 s at worst), not their sum.
    static core::PermissionStatusSnapshot capture(const Probe& accessibility, const Probe& screenshots);
};

// Both permissions, each given its settling time; blocks up to about 2 s.
core::PermissionStatusSnapshot permissionStatusSnapshotSettled(platform::Platform& platform);

} // namespace quillonix
