#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <mutex>

namespace quillonix::platform::linux_desktop {
namespace {

std::mutex& trapMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by trapMutex while a trap is set.
Display* trappedDisplay = nullptr;
int firstError = 0;
XErrorHandler previousHandler = nullptr;

int recordError(Display* display, XErrorEvent* event) {
    if (display == trappedDisplay) {
        if (firstError == 0) firstError = event->error_code;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

// Waits for the server only when some request's outcome is still unknown:
// after a request with a reply, Xlib has read every error up to it, and a
// round trip of its own would double the cost of each read of another
// client's window.
void settle(Display* display) {
    if (NextRequest(display) - 1 != LastKnownRequestProcessed(display)) XSync(display, False);
}

} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
    trapMutex().lock();
    // Errors of requests made before the trap belong to whoever made them.
    settle(display_);
    trappedDisplay = display_;
    firstError = 0;
    previousHandler = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap() {
    settle(display_);
    XSetErrorHandler(previousHandler);
    trappedDisplay = nullptr;
    previousHandler = nullptr;
    trapMutex().unlock();
}

int X11ErrorTrap::sync() {
    settle(display_);
    return firstError;
}

} // namespace quillonix::platform::linux_desktop
