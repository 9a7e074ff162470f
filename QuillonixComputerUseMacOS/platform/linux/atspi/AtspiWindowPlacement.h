#pragma once

#include "platform/linux/atspi/AtspiTreeCache.h"
#include "platform/linux/atspi/AtspiX11Windows.h"

#include <vector>

namespace quillonix::platform::linux_desktop {

// Puts an application's accessible windows where the window manager shows
// them. Each top-level window is paired with its client window and reads as
// the window manager's frame, title bar included, as the window server
// lists it (toolkits differ: GTK 3 reports the frame, Qt the client area,
// GTK 4 its size at 0,0), so that the logic pairs the two. The extents of a
// toolkit that answers relative to the window become screen points by
// adding the origin of the window's content, those of a popover from its
// own popup window. Context menus, which the
// application holds beside its windows, go to the window they opened over.
struct AtspiWindowPlacement {
    // `clients` are the window manager's windows (any process; only those
    // of `pid` are considered); `popupAreas` where the application's popup
    // windows are, for a toolkit that places objects inside their window.
    static void place(AtspiAppTree& tree, int pid, const std::vector<AtspiX11Windows::Client>& clients,
                      const std::vector<Rect>& popupAreas = {});
};

} // namespace quillonix::platform::linux_desktop
