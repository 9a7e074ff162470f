#include "platform/linux/x11/X11WindowOwner.h"

#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace quillonix::platform::linux_desktop {
namespace {

// The process of the client that created the window, as the server knows it
// from the client's socket; nothing when the server cannot tell (a remote
// client, no X-Resource extension).
std::optional<int> serverKnownPid(X11Connection& connection, XWindowId window) {
    Display* display = connection.display();
    int eventBase = 0, errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;
    X11ErrorTrap trap(display);
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    const Status status = XResQueryClientIds(display, 1, &query, &count, &ids);
    std::optional<int> pid;
    if (trap.sync() == 0 && status == Success) {
        for (long index = 0; index < count && !pid; ++index) {
            const pid_t value = XResGetClientPid(&ids[index]);
            if (value > 0) pid = static_cast<int>(value);
        }
    }
    if (ids) XResClientIdsDestroy(count, ids);
    return pid;
}

// _NET_WM_PID is whatever the client wrote: any client could claim another
// application's pid and have its window taken for that application's. The
// server's word wins; the claim counts only when the server cannot tell.
std::optional<int> claimedOrServerKnownPid(X11Connection& connection, XWindowId window) {
    if (const auto pid = serverKnownPid(connection, window)) return pid;
    const auto pid = connection.cardinals(window, "_NET_WM_PID", "CARDINAL");
    if (!pid || pid->empty() || pid->front() == 0 || pid->front() > 0x7FFFFFFFUL) return std::nullopt;
    return static_cast<int>(pid->front());
}

} // namespace

std::optional<int> windowOwnerPid(X11Connection& connection, XWindowId window) {
    if (const std::optional<std::optional<int>> known = connection.rememberedOwner(window)) return *known;
    const std::optional<int> pid = claimedOrServerKnownPid(connection, window);
    // A window may write its claim later; only an answer is kept.
    if (pid) connection.rememberOwner(window, pid);
    return pid;
}

} // namespace quillonix::platform::linux_desktop
