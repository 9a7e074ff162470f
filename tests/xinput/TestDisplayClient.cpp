/*
 * Asks the X server directly which window is active, what its title is and where it lies, using
 * plain Xlib calls. Property reads turn into an empty optional or an empty string when the
 * property is absent or of the wrong form, and waitForActiveWindow polls on top of them.
 */
#include "TestDisplayClient.h"

#include "ThrowawayDesktop.h"

#include <X11/Xatom.h>

namespace quillonix::testing {
namespace {

// Xlib's default handler prints the error and ends the process, which would take the whole test
// run with it.
int ignoreError(Display*, XErrorEvent*) { return 0; }

} // namespace

// XOpenDisplay gives null when the display cannot be opened, so callers check `display` first. The
// error handler applies to the whole process, not just to this connection.
TestDisplayClient::TestDisplayClient(const std::string& name) : display(XOpenDisplay(name.c_str())) {
    XSetErrorHandler(ignoreError);
}

std::optional<Window> TestDisplayClient::activeWindow() const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Window> active;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
        // Xlib hands out format 32 data as an array of long, also where a long has 64 bits, so the
        // cast must be to unsigned long and not to a 32-bit type.
        const Window window = *reinterpret_cast<const unsigned long*>(data);
        if (window != None) active = window;
    }
    if (data) XFree(data);
    return active;
}

std::string TestDisplayClient::title(Window window) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts units of 32 bits, so 1024 reads up to 4096 bytes of title.
    if (XGetWindowProperty(display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8) {
        text.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return text;
}

std::optional<Window> TestDisplayClient::waitForActiveWindow(const std::string& wanted,
                                                             std::chrono::milliseconds timeout) const {
    std::optional<Window> found;
    waitUntil(
        [&] {
            const auto active = activeWindow();
            // The active window may close between the two requests. Its title then reads as empty,
            // and the polling goes on.
            if (active && title(*active) == wanted) found = active;
            return found.has_value();
        },
        timeout);
    return found;
}

std::pair<int, int> TestDisplayClient::origin(Window window) const {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

} // namespace quillonix::testing
