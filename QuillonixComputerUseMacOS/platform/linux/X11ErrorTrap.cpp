#include "platform/linux/X11ErrorTrap.h"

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

} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
    trapMutex().lock();
    // Errors of requests made before the trap belong to whoever made them.
    XSync(display_, False);
    trappedDisplay = display_;
    firstError = 0;
    previousHandler = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previousHandler);
    trappedDisplay = nullptr;
    previousHandler = nullptr;
    trapMutex().unlock();
}

int X11ErrorTrap::sync() {
    XSync(display_, False);
    return firstError;
}

} // namespace quillonix::platform::linux_desktop
