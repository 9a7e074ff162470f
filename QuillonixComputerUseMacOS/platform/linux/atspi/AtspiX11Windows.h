#pragma once

#include "platform/Geometry.h"
#include "platform/linux/x11/X11Connection.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// The X11 side of accessibility: which client window an accessible frame is,
// which application is under a point, and raising or minimising a window
// through the window manager.
class AtspiX11Windows {
public:
    // With no connection every answer is nothing and every request fails.
    explicit AtspiX11Windows(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

    struct Client {
        XWindowId window = 0;
        std::optional<int> pid;
        std::string title;
        Rect frame;  // the window manager's frame, title bar included
        Rect area;   // the client window itself, inside the frame
        // Where the window's own content begins inside the client window:
        // past the shadow a toolkit that draws its own decorations leaves
        // around it (_GTK_FRAME_EXTENTS).
        Point contentOffset;
        bool viewable = false;
        bool operator==(const Client&) const = default;
    };

    // Managed windows, bottom to top.
    std::vector<Client> clients();
    // Only their numbers, bottom to top: one request.
    std::vector<XWindowId> stacking();
    // The client window of `pid` that best fits an accessible window's title
    // and extents (GTK 3 reports the frame's extents).
    std::optional<XWindowId> windowFor(int pid, const std::string& title, const std::optional<Rect>& extents);
    // Where the popups of `pid` (menus, popovers, tooltips: windows the
    // window manager does not manage) are on the screen.
    std::vector<Rect> popupAreas(int pid);
    // The owner of the top-most viewable window under a root point.
    std::optional<int> pidAt(Point point);
    // The top-most viewable client window under a root point.
    std::optional<XWindowId> windowAt(Point point);
    std::optional<int> activePid();
    std::optional<XWindowId> activeWindow();
    bool activate(XWindowId window);
    bool minimise(XWindowId window);

private:
    std::shared_ptr<X11Connection> connection_;
};

} // namespace quillonix::platform::linux_desktop
