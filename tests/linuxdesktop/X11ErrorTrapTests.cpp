// Errors of requests about windows that are gone, caught by the trap that
// was set when the request was made, and no round trip spent where the
// outcome is known already.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "ThrowawayDesktop.h"

#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace quillonix::platform::linux_desktop {
namespace {

int errorsOutsideTraps = 0;
int countError(Display*, XErrorEvent*) {
    ++errorsOutsideTraps;
    return 0;
}

TEST(X11ErrorTrap, EachErrorLandsInTheTrapOfItsRequestAndKnownOutcomesCostNoRoundTrip) {
    testing::ThrowawayDesktop desktop;
    ASSERT_FALSE(desktop.display().empty()) << desktop.failure();
    Display* display = XOpenDisplay(desktop.display().c_str());
    ASSERT_TRUE(display);
    const XErrorHandler before = XSetErrorHandler(countError);
    // A window id no client has made: the server's ids come from clients' ranges.
    const Window missing = 0x7FFFFF0;

    {
        // A request without a reply: only a round trip tells.
        X11ErrorTrap trap(display);
        XMapWindow(display, missing);
        EXPECT_EQ(trap.sync(), BadWindow);
    }
    {
        // A request with a reply: the error came instead of the reply.
        X11ErrorTrap trap(display);
        XWindowAttributes attributes{};
        EXPECT_FALSE(XGetWindowAttributes(display, missing, &attributes));
        const unsigned long next = NextRequest(display);
        EXPECT_EQ(trap.sync(), BadWindow);
        EXPECT_EQ(NextRequest(display), next) << "a round trip where the outcome was known";
    }
    {
        // An error of a request made before the trap is not the trap's.
        XMapWindow(display, missing);
        X11ErrorTrap trap(display);
        XWindowAttributes attributes{};
        EXPECT_TRUE(XGetWindowAttributes(display, DefaultRootWindow(display), &attributes));
        EXPECT_EQ(trap.sync(), 0);
        EXPECT_EQ(errorsOutsideTraps, 1);
    }
    {
        // Nor is one of a request made after it ended.
        { X11ErrorTrap trap(display); }
        XMapWindow(display, missing);
        XSync(display, False);
        EXPECT_EQ(errorsOutsideTraps, 2);
    }
    XSetErrorHandler(before);
    XCloseDisplay(display);
}

} // namespace
} // namespace quillonix::platform::linux_desktop
