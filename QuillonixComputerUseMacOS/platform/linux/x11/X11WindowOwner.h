#pragma once

#include "platform/linux/x11/X11Connection.h"

#include <optional>
#include <vector>

namespace quillonix::platform::linux_desktop {

// The process that owns a client window: the one the X server knows for the
// client that created it (X-Resource), else the window's own _NET_WM_PID
// claim; nothing when neither tells. Callers hold the connection's lock.
std::optional<int> windowOwnerPid(X11Connection& connection, XWindowId window);

// windowOwnerPid of each of `windows`, in order: the server is asked about
// all its clients at once (two round trips), not once for each window.
std::vector<std::optional<int>> windowOwnerPids(X11Connection& connection, const std::vector<XWindowId>& windows);

} // namespace quillonix::platform::linux_desktop
