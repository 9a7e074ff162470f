/*
 * Asks the X server for one pixel of the root window and treats a clean answer as permission to
 * capture.
 */
#include "platform/linux/x11/X11ScreenCapturePermission.h"

#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillonix::platform::linux_desktop {

X11ScreenCapturePermission::X11ScreenCapturePermission(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

bool X11ScreenCapturePermission::preflight() {
    if (!connection_) return false;
    const auto lock = connection_->lock();
    // A refused XGetImage raises a protocol error, which Xlib's default handler would answer by
    // ending the process.
    X11ErrorTrap trap(connection_->display());
    XImage* pixel = XGetImage(connection_->display(), connection_->root(), 0, 0, 1, 1, AllPlanes, ZPixmap);
    const bool readable = trap.sync() == 0 && pixel != nullptr;
    if (pixel) XDestroyImage(pixel);
    return readable;
}

bool X11ScreenCapturePermission::request() { return preflight(); }

} // namespace quillonix::platform::linux_desktop
