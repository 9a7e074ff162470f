#include "platform/linux/x11/X11PopupWindows.h"

#include "platform/linux/x11/X11ErrorTrap.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <X11/Xlib.h>

namespace quillonix::platform::linux_desktop {
namespace {

// Popups open at once are few; a client cannot make a capture walk an
// unbounded list.
constexpr unsigned maximumWindowsAbove = 256;

// The children of the root, bottom to top; those above `above` only, when given.
std::vector<XWindowId> rootChildren(X11Connection& connection, std::optional<XWindowId> above) {
    Display* display = connection.display();
    std::vector<XWindowId> result;
    X11ErrorTrap trap(display);
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, connection.root(), &rootReturn, &parent, &children, &count) && children) {
        // Bottom to top: what follows the window is in front of it.
        bool passed = !above;
        for (unsigned index = 0; index < count && result.size() < maximumWindowsAbove; ++index) {
            if (passed) result.push_back(children[index]);
            passed = passed || children[index] == *above;
        }
    }
    if (children) XFree(children);
    if (trap.sync() != 0) return {};
    return result;
}

std::vector<XWindowId> popupsOf(X11Connection& connection, const std::vector<XWindowId>& windows, int pid) {
    Display* display = connection.display();
    std::vector<XWindowId> popups;
    // The owners first, of all windows at once: most windows above belong
    // to other clients (the window manager's menus, other applications'
    // hidden windows), and asking each window's attributes first took two
    // round trips a window on every capture.
    const std::vector<std::optional<int>> owners = windowOwnerPids(connection, windows);
    for (std::size_t index = 0; index < windows.size(); ++index) {
        if (owners[index] != pid) continue;
        const XWindowId window = windows[index];
        XWindowAttributes attributes{};
        bool popup = false;
        {
            // Traps do not nest: this one ends before the owner is asked.
            X11ErrorTrap trap(display);
            const Status got = XGetWindowAttributes(display, window, &attributes);
            popup = trap.sync() == 0 && got && attributes.override_redirect && attributes.map_state == IsViewable &&
                    attributes.c_class == InputOutput;
        }
        if (popup) popups.push_back(window);
    }
    return popups;
}

} // namespace

std::vector<XWindowId> popupWindowsAbove(X11Connection& connection, XWindowId topLevel, int pid) {
    return popupsOf(connection, rootChildren(connection, topLevel), pid);
}

std::vector<Rect> popupWindowAreas(X11Connection& connection, int pid) {
    std::vector<Rect> areas;
    for (const XWindowId popup : popupsOf(connection, rootChildren(connection, std::nullopt), pid)) {
        if (const std::optional<Rect> area = connection.rootRectangle(popup)) areas.push_back(*area);
    }
    return areas;
}

} // namespace quillonix::platform::linux_desktop
