// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "ThrowawayDesktop.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

namespace quillonix::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing::ThrowawayDesktop;
using testing::waitUntil;

// Every root child (the window manager's windows, frames, hidden helper
// windows), an application's own window inside its frame, windows of a
// client that claims another process, a window gone and one never made: the
// owners asked all at once are the owners asked one by one.
TEST(X11WindowOwner, OwnersOfManyWindowsAtOnceAreTheOwnersOfEachAlone) {
    ThrowawayDesktop desktop;
    ASSERT_FALSE(desktop.display().empty()) << desktop.failure();
    const auto connection = X11Connection::open(desktop.display());
    ASSERT_TRUE(connection);
    const int zenity = desktop.launch({"zenity", "--info", "--text", "owned"});
    ASSERT_GT(zenity, 0);

    Display* client = XOpenDisplay(desktop.display().c_str());
    ASSERT_TRUE(client);
    const auto window = [&](long claimedPid) {
        const Window made = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 10, 10, 0, 0, 0);
        if (claimedPid != 0) {
            XChangeProperty(client, made, XInternAtom(client, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&claimedPid), 1);
        }
        return made;
    };
    const Window plain = window(0);
    const Window claimsOther = window(1);  // the server's word wins over the claim
    const Window gone = window(::getpid());
    XDestroyWindow(client, gone);
    XSync(client, False);

    const auto rootChildren = [&] {
        const auto lock = connection->lock();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<XWindowId> found;
        if (XQueryTree(connection->display(), connection->root(), &root, &parent, &children, &count) && children) {
            found.assign(children, children + count);
        }
        if (children) XFree(children);
        return found;
    };
    const auto zenityOwns = [&] {
        for (const XWindowId child : rootChildren()) {
            const auto lock = connection->lock();
            Window root = 0, parent = 0, *inner = nullptr;
            unsigned count = 0;
            XQueryTree(connection->display(), child, &root, &parent, &inner, &count);
            bool owned = false;
            for (unsigned i = 0; i < count; ++i) owned = owned || windowOwnerPid(*connection, inner[i]) == zenity;
            if (inner) XFree(inner);
            if (owned) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(zenityOwns, 15s));

    std::vector<XWindowId> windows = rootChildren();
    for (const XWindowId child : std::vector<XWindowId>(windows)) {
        const auto lock = connection->lock();
        Window root = 0, parent = 0, *inner = nullptr;
        unsigned count = 0;
        if (XQueryTree(connection->display(), child, &root, &parent, &inner, &count) && inner) {
            windows.insert(windows.end(), inner, inner + count);
        }
        if (inner) XFree(inner);
    }
    windows.insert(windows.end(), {plain, claimsOther, gone, XWindowId{0x7FFFFFF}});

    const auto lock = connection->lock();
    std::vector<std::optional<int>> each;
    for (const XWindowId one : windows) each.push_back(windowOwnerPid(*connection, one));
    EXPECT_EQ(windowOwnerPids(*connection, windows), each);
    EXPECT_TRUE(windowOwnerPids(*connection, {}).empty());
    // What the comparison must have covered.
    EXPECT_GE(std::count(each.begin(), each.end(), std::optional<int>(::getpid())), 3);
    EXPECT_NE(std::count(each.begin(), each.end(), std::optional<int>(zenity)), 0);
    XCloseDisplay(client);
}

} // namespace
} // namespace quillonix::platform::linux_desktop
