/*
 * Reads the window manager's list of client windows from the X server and sends it requests to
 * raise or minimise one. clients() takes a snapshot in stacking order, and windowFor, pidAt and
 * windowAt each choose from a new one. Nothing but the connection is kept between calls, so a
 * window may have moved or closed by the time an answer is used. Methods that talk to the server
 * hold the connection's lock while they do.
 */
#include "platform/linux/atspi/AtspiX11Windows.h"

#include "platform/linux/x11/X11ErrorTrap.h"
#include "platform/linux/x11/X11PopupWindows.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <limits>

namespace quillonix::platform::linux_desktop {
namespace {

// The right and bottom edges are outside: a frame at x 0, 100 wide, holds 0 but not 100, so of two
// frames side by side only one claims the shared edge.
bool contains(const Rect& rect, Point point) {
    return point.x >= rect.origin.x && point.y >= rect.origin.y && point.x < rect.origin.x + rect.size.width &&
           point.y < rect.origin.y + rect.size.height;
}

// Sums the four differences: a frame 10 right, 20 down and 5 wider scores 35.
double distance(const Rect& a, const Rect& b) {
    return std::abs(a.origin.x - b.origin.x) + std::abs(a.origin.y - b.origin.y) +
           std::abs(a.size.width - b.size.width) + std::abs(a.size.height - b.size.height);
}

} // namespace

std::vector<AtspiX11Windows::Client> AtspiX11Windows::clients() {
    std::vector<Client> result;
    if (!connection_) return result;
    X11Connection& x11 = *connection_;
    auto lock = x11.lock();
    const auto windows = x11.cardinals(x11.root(), "_NET_CLIENT_LIST_STACKING", "WINDOW");
    if (!windows) return result;
    for (const unsigned long window : *windows) {
        Client client;
        client.window = window;
        client.pid = windowOwnerPid(x11, window);
        client.title = x11.utf8Text(window, "_NET_WM_NAME").value_or(x11.legacyName(window).value_or(""));
        // Without an ancestor the window stands for its own frame, and frame and area are then
        // equal.
        const auto frameWindow = x11.topLevelAncestor(window);
        const auto frame = x11.rootRectangle(frameWindow.value_or(window));
        const auto area = x11.rootRectangle(window);
        // A window can close after the list was read; one whose rectangles can't be read is left
        // out, so this list may be shorter than stacking().
        if (!frame || !area) continue;
        client.frame = *frame;
        client.area = *area;
        if (const auto shadow = x11.cardinals(window, "_GTK_FRAME_EXTENTS", "CARDINAL"); shadow && shadow->size() == 4) {
            // left, right, top, bottom
            client.contentOffset = Point{double((*shadow)[0] & 0xFFFF), double((*shadow)[2] & 0xFFFF)};
        }
        client.viewable = x11.isViewable(window);
        result.push_back(std::move(client));
    }
    return result;
}

// Any client of `pid` is accepted when none has the title: a namesake 300 pixels away scores 300
// and beats a differently titled window in the exact place, at 1e9, but that one is still returned
// if it stands alone.
std::optional<XWindowId> AtspiX11Windows::windowFor(int pid, const std::string& title,
                                                    const std::optional<Rect>& extents) {
    std::optional<XWindowId> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const Client& client : clients()) {
        if (client.pid != pid) continue;
        // A matching title outweighs any difference in place.
        double score = client.title == title ? 0 : 1e9;
        if (extents) score += distance(client.frame, *extents);
        // On equal scores the earlier, lower window stays.
        if (score < bestScore) {
            bestScore = score;
            best = client.window;
        }
    }
    return best;
}

std::optional<int> AtspiX11Windows::pidAt(Point point) {
    const std::vector<Client> all = clients();
    // Runs from the end, the top of the stack. A top-most window without a known owner gives
    // nothing; the windows beneath it aren't tried.
    for (auto client = all.rbegin(); client != all.rend(); ++client) {
        if (client->viewable && contains(client->frame, point)) return client->pid;
    }
    return std::nullopt;
}

std::vector<XWindowId> AtspiX11Windows::stacking() {
    if (!connection_) return {};
    X11Connection& x11 = *connection_;
    auto lock = x11.lock();
    return x11.cardinals(x11.root(), "_NET_CLIENT_LIST_STACKING", "WINDOW").value_or(std::vector<unsigned long>{});
}

std::optional<XWindowId> AtspiX11Windows::windowAt(Point point) {
    const std::vector<Client> all = clients();
    for (auto client = all.rbegin(); client != all.rend(); ++client) {
        if (client->viewable && contains(client->frame, point)) return client->window;
    }
    return std::nullopt;
}

std::vector<Rect> AtspiX11Windows::popupAreas(int pid) {
    if (!connection_) return {};
    auto lock = connection_->lock();
    return popupWindowAreas(*connection_, pid);
}

std::optional<int> AtspiX11Windows::activePid() {
    const std::optional<XWindowId> active = activeWindow();
    if (!active) return std::nullopt;
    // An active window implies a connection, so there is no second check for one.
    auto lock = connection_->lock();
    return windowOwnerPid(*connection_, *active);
}

std::optional<XWindowId> AtspiX11Windows::activeWindow() {
    if (!connection_) return std::nullopt;
    X11Connection& x11 = *connection_;
    auto lock = x11.lock();
    const auto active = x11.cardinals(x11.root(), "_NET_ACTIVE_WINDOW", "WINDOW");
    // Window 0 means that no window is active.
    if (!active || active->empty() || active->front() == 0) return std::nullopt;
    return active->front();
}

// True means the request went out without an X error, not that the window is already active.
bool AtspiX11Windows::activate(XWindowId window) {
    if (!connection_) return false;
    X11Connection& x11 = *connection_;
    auto lock = x11.lock();
    Display* display = x11.display();
    X11ErrorTrap trap(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x11.atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a pager-like request: the window manager obeys it
    event.xclient.data.l[1] = CurrentTime;
    // Goes to the root window, where the window manager listens; the window to raise is only named
    // inside the event.
    XSendEvent(display, x11.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return trap.sync() == 0;
}

bool AtspiX11Windows::minimise(XWindowId window) {
    if (!connection_) return false;
    X11Connection& x11 = *connection_;
    auto lock = x11.lock();
    Display* display = x11.display();
    X11ErrorTrap trap(display);
    const Status sent = XIconifyWindow(display, window, DefaultScreen(display));
    // XIconifyWindow returns zero when it could not send its message, which need not raise an X
    // error, so both are checked.
    return trap.sync() == 0 && sent != 0;
}

} // namespace quillonix::platform::linux_desktop
