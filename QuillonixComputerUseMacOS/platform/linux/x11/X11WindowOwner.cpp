#include "platform/linux/x11/X11WindowOwner.h"

#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <unordered_map>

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

// The client's own claim, _NET_WM_PID.
std::optional<int> claimedPid(X11Connection& connection, XWindowId window) {
    const auto pid = connection.cardinals(window, "_NET_WM_PID", "CARDINAL");
    if (!pid || pid->empty() || pid->front() == 0 || pid->front() > 0x7FFFFFFFUL) return std::nullopt;
    return static_cast<int>(pid->front());
}

// The process of every client the server knows one for, by the client's
// resource base, and the mask of the resource bits below it (the same for
// every client); nothing when the server cannot tell at all.
struct ClientPids {
    XID resourceMask = 0;
    std::unordered_map<XID, int> byResourceBase;
};

std::optional<ClientPids> serverKnownClientPids(X11Connection& connection) {
    Display* display = connection.display();
    int eventBase = 0, errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;
    X11ErrorTrap trap(display);
    int clientCount = 0;
    XResClient* clients = nullptr;
    const Status listed = XResQueryClients(display, &clientCount, &clients);
    XResClientIdSpec everyClient{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    const Status asked = listed ? XResQueryClientIds(display, 1, &everyClient, &count, &ids) : !Success;
    std::optional<ClientPids> result;
    if (trap.sync() == 0 && listed && clients && clientCount > 0 && asked == Success) {
        result.emplace();
        result->resourceMask = clients[0].resource_mask;
        for (long index = 0; index < count; ++index) {
            // Each answer names the client it is about, then its value.
            const auto& [identified, length, value] = ids[index];
            const pid_t pid = XResGetClientPid(&ids[index]);
            if (pid > 0) result->byResourceBase.emplace(identified.client, static_cast<int>(pid));
        }
    }
    if (clients) XFree(clients);
    if (ids) XResClientIdsDestroy(count, ids);
    return result;
}

// _NET_WM_PID is whatever the client wrote: any client could claim another
// application's pid and have its window taken for that application's. The
// server's word wins; the claim counts only when the server cannot tell.
std::optional<int> claimedOrServerKnownPid(X11Connection& connection, XWindowId window) {
    if (const auto pid = serverKnownPid(connection, window)) return pid;
    return claimedPid(connection, window);
}

} // namespace

std::optional<int> windowOwnerPid(X11Connection& connection, XWindowId window) {
    if (const std::optional<std::optional<int>> known = connection.rememberedOwner(window)) return *known;
    const std::optional<int> pid = claimedOrServerKnownPid(connection, window);
    // A window may write its claim later; only an answer is kept.
    if (pid) connection.rememberOwner(window, pid);
    return pid;
}

std::vector<std::optional<int>> windowOwnerPids(X11Connection& connection, const std::vector<XWindowId>& windows) {
    std::vector<std::optional<int>> pids;
    const std::optional<ClientPids> clients = windows.empty() ? std::nullopt : serverKnownClientPids(connection);
    for (const XWindowId window : windows) {
        if (!clients) {
            pids.push_back(windowOwnerPid(connection, window));
            continue;
        }
        const auto known = clients->byResourceBase.find(window & ~clients->resourceMask);
        pids.push_back(known != clients->byResourceBase.end() ? std::optional<int>(known->second)
                                                               : claimedPid(connection, window));
    }
    return pids;
}

} // namespace quillonix::platform::linux_desktop
