#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace quillonix::platform::linux_desktop {

using XWindowId = unsigned long;
using XAtomId = unsigned long;

// One client connection to an X server, shared by the X11 parts of the
// backend. Xlib connections are not safe for concurrent use: callers hold
// `lock()` for every use of `display()` and of the readers below.
class X11Connection {
public:
    // Nothing when the display cannot be opened (an empty name means $DISPLAY).
    static std::shared_ptr<X11Connection> open(const std::string& displayName);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    _XDisplay* display() const { return display_; }
    XWindowId root() const { return root_; }

    // The atom of a name, interned once per connection.
    XAtomId atom(const std::string& name);

    // From now on, properties of the root window are kept from one read to
    // the next until the server says they changed: each observation asks for
    // the active window and the window lists several times, a round trip
    // each. Only for connections whose events nothing else reads (the
    // change events are taken off this connection's queue). Callers hold
    // the lock.
    void keepRootProperties();
    // The process that owns a managed window, as remembered, while the
    // window exists and the window manager's list of windows has not
    // changed (a window that goes leaves the list, so its number cannot come
    // back meaning another window unseen); nothing when not known. Callers
    // hold the lock.
    std::optional<std::optional<int>> rememberedOwner(XWindowId window);
    void rememberOwner(XWindowId window, std::optional<int> pid);

    // Property readers; an absent property, one of another type or format,
    // or a window that has gone reads as nothing. Callers hold the lock.
    std::optional<std::vector<unsigned long>> cardinals(XWindowId window, const std::string& property,
                                                        const std::string& type);
    std::optional<std::string> utf8Text(XWindowId window, const std::string& property);
    // WM_NAME in whatever encoding the client chose, converted to UTF-8.
    std::optional<std::string> legacyName(XWindowId window);
    std::vector<XAtomId> atoms(XWindowId window, const std::string& property);

    // The window's rectangle inside its border, in root coordinates (the
    // origin of its own coordinates there), or nothing when the
    // window does not exist (any more).
    std::optional<Rect> rootRectangle(XWindowId window);
    // The child of the root that holds `window` (the window manager's frame,
    // or the window itself when it is not reparented).
    std::optional<XWindowId> topLevelAncestor(XWindowId window);
    // Whether the window is mapped and all its ancestors are.
    bool isViewable(XWindowId window);

private:
    explicit X11Connection(_XDisplay* display);

    std::mutex mutex_;
    _XDisplay* display_;
    XWindowId root_;
    std::map<std::string, XAtomId> atoms_;

    void takeRootChanges();
    bool managed(XWindowId window);
    bool keepingRoot_ = false;
    // By property and type.
    std::map<std::pair<XAtomId, XAtomId>, std::optional<std::vector<unsigned long>>> rootCardinals_;
    std::map<XWindowId, std::optional<int>> owners_;
};

} // namespace quillonix::platform::linux_desktop
