#pragma once

#include "platform/Geometry.h"
#include "platform/linux/x11/X11Connection.h"

#include <vector>

namespace quillonix::platform::linux_desktop {

// The windows a person sees on top of an application's window that belong
// to it: menus, combo box lists and tooltips are override-redirect windows
// of their own, beside the window manager's frames, so a window's own image
// never shows them.
//
// The viewable override-redirect children of the root that `pid` owns and
// that are stacked above `topLevel` (a child of the root), bottom to top.
// Callers hold the connection's lock.
std::vector<XWindowId> popupWindowsAbove(X11Connection& connection, XWindowId topLevel, int pid);

// Where the viewable override-redirect windows of `pid` are on the screen,
// bottom to top. Callers hold the connection's lock.
std::vector<Rect> popupWindowAreas(X11Connection& connection, int pid);

} // namespace quillonix::platform::linux_desktop
