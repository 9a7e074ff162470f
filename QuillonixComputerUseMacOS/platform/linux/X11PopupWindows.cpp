#include "platform/linux/X11PopupWindows.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11WindowOwner.h"

#include <X11/Xlib.h>

namespace quillonix::platform::linux_desktop {
namespace {

// Popups open at once are few; a client cannot make a capture walk an
// unbounded list.
constexpr unsigned maximumWindowsAbove = 256;

} // namespace

std::vector<XWindowId> popupWindowsAbove(X11Connection& connection, XWindowId topLevel, int pid) {
    Display* display = connection.display();
    std::vector<XWindowId> above;
    {
        X11ErrorTrap trap(display);
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, connection.root(), &rootReturn, &parent, &children, &count) && children) {
            // Bottom to top: what follows the window is in front of it.
            bool passed = false;
            for (unsigned index = 0; index < count && above.size() < maximumWindowsAbove; ++index) {
                if (passed) above.push_back(children[index]);
                passed = passed || children[index] == topLevel;
            }
        }
        if (children) XFree(children);
        if (trap.sync() != 0) return {};
    }
    std::vector<XWindowId> popups;
    for (const XWindowId window : above) {
        XWindowAttributes attributes{};
        bool popup = false;
        {
            // Traps do not nest: this one ends before the owner is asked.
            X11ErrorTrap trap(display);
            const Status got = XGetWindowAttributes(display, window, &attributes);
            popup = trap.sync() == 0 && got && attributes.override_redirect && attributes.map_state == IsViewable &&
                    attributes.c_class == InputOutput;
        }
        if (popup && windowOwnerPid(connection, window) == pid) popups.push_back(window);
    }
    return popups;
}

} // namespace quillonix::platform::linux_desktop
