/*
 * Turns the display's RandR monitors into screen records. monitors() collects them in root
 * coordinates, y downwards; screens() and mainScreen() pass them through reported(), which flips
 * y, while displayBounds() hands the frame back as it is. Each public call takes the connection's
 * lock and asks the server anew, and monitors() relies on that lock being held.
 */
#include "platform/linux/x11/X11Screens.h"

#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace quillonix::platform::linux_desktop {
namespace {

// The screen list counts y upwards from the bottom of the first screen.
Rect flipped(const Rect& frame, double primaryHeight) {
    // With a primary height of 1080, a monitor 1024 high at y 0 gets y 1080 - (0 + 1024) = 56,
    // while a primary at y 0 stays at 0.
    return makeRect(frame.origin.x, primaryHeight - (frame.origin.y + frame.size.height), frame.size.width,
                    frame.size.height);
}

} // namespace

X11Screens::X11Screens(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

std::vector<X11Screens::Monitor> X11Screens::monitors() {
    std::vector<Monitor> result;
    Display* display = connection_->display();
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        X11ErrorTrap trap(display);
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(display, connection_->root(), True, &count);
        if (list && trap.sync() == 0) {
            for (int index = 0; index < count; ++index) {
                const auto& monitor = list[index];
                if (monitor.width <= 0 || monitor.height <= 0) continue;
                Monitor entry;
                entry.frame = makeRect(monitor.x, monitor.y, monitor.width, monitor.height);
                // A monitor without outputs is numbered by its place in the server's list, from 1,
                // whether or not it is later moved to the front.
                entry.number = monitor.noutput > 0 && monitor.outputs ? static_cast<std::uint32_t>(monitor.outputs[0])
                                                                      : static_cast<std::uint32_t>(index + 1);
                // The primary has to come first: reported() takes the flip height from the first
                // entry, and mainScreen() falls back to it.
                if (monitor.primary) {
                    result.insert(result.begin(), entry);
                } else {
                    result.push_back(entry);
                }
            }
        }
        if (list) XRRFreeMonitors(list);
    }
    // Also reached when RandR answers with an error or lists only empty monitors.
    if (result.empty()) {
        if (const auto root = connection_->rootRectangle(connection_->root())) {
            result.push_back(Monitor{*root, *root, 1});
        }
    }
    std::optional<Rect> workArea;
    const auto desktop = connection_->cardinals(connection_->root(), "_NET_CURRENT_DESKTOP", "CARDINAL");
    const std::size_t current = desktop && !desktop->empty() ? desktop->front() : 0;
    if (const auto areas = connection_->cardinals(connection_->root(), "_NET_WORKAREA", "CARDINAL")) {
        // The property holds four numbers for each desktop: with 8 values, desktop 1 starts at
        // index 4, and desktop 2 is out of range and leaves the work area unset.
        if (current < areas->size() / 4) {
            const auto* area = &(*areas)[current * 4];
            workArea = makeRect(static_cast<long>(area[0]), static_cast<long>(area[1]), static_cast<double>(area[2]),
                                static_cast<double>(area[3]));
        }
    }
    for (auto& monitor : result) {
        monitor.visibleFrame = monitor.frame;
        if (workArea) {
            // The work area is one rectangle for the whole desktop, so it is cut to each monitor;
            // a monitor it does not touch keeps its full frame.
            if (const auto inside = intersection(monitor.frame, *workArea)) monitor.visibleFrame = *inside;
        }
    }
    return result;
}

std::vector<ScreenInfo> X11Screens::reported(const std::vector<Monitor>& monitors) {
    std::vector<ScreenInfo> result;
    const double primaryHeight = monitors.empty() ? 0 : monitors.front().frame.size.height;
    for (const auto& monitor : monitors) {
        result.push_back(ScreenInfo{flipped(monitor.frame, primaryHeight), flipped(monitor.visibleFrame, primaryHeight),
                                    1.0, monitor.number});
    }
    return result;
}

std::vector<ScreenInfo> X11Screens::screens() {
    if (!connection_) return {};
    const auto lock = connection_->lock();
    return reported(monitors());
}

std::optional<ScreenInfo> X11Screens::mainScreen() {
    if (!connection_) return std::nullopt;
    const auto lock = connection_->lock();
    const auto list = monitors();
    if (list.empty()) return std::nullopt;
    const auto all = reported(list);
    const auto active = connection_->cardinals(connection_->root(), "_NET_ACTIVE_WINDOW", "WINDOW");
    if (active && !active->empty() && active->front() != 0) {
        const auto frame = connection_->topLevelAncestor(active->front());
        if (const auto bounds = frame ? connection_->rootRectangle(*frame) : std::nullopt) {
            const Point centre{bounds->midX(), bounds->midY()};
            // The centre is in root coordinates, so it is tested against the unflipped list;
            // reported() keeps the order, so the same index picks the matching record.
            for (std::size_t index = 0; index < list.size(); ++index) {
                if (list[index].frame.contains(centre)) return all[index];
            }
        }
    }
    return all.front();
}

// The answer stays in root coordinates, unlike the flipped frames of screens(); an unknown number
// gives a default Rect.
Rect X11Screens::displayBounds(std::uint32_t displayNumber) {
    if (!connection_) return Rect{};
    const auto lock = connection_->lock();
    for (const auto& monitor : monitors()) {
        if (monitor.number == displayNumber) return monitor.frame;
    }
    return Rect{};
}

} // namespace quillonix::platform::linux_desktop
