// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "ThrowawayDesktop.h"

#include "platform/DesktopConnectionLoss.h"
#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {
namespace {

using testing::ThrowawayDesktop;

TEST(X11ConnectionLoss, AServerThatDropsUsIsReportedAndCallsReturnInsteadOfEndingTheProcess) {
    ThrowawayDesktop desktop;
    ASSERT_FALSE(desktop.display().empty()) << desktop.failure();
    std::vector<std::string> reports;
    // The handler collects every report, so that the test can count them as well as read the text.
    DesktopConnectionLoss::setHandler([&reports](const std::string& description) { reports.push_back(description); });

    std::shared_ptr<X11Connection> connection = X11Connection::open(desktop.display());
    ASSERT_TRUE(connection);
    const auto lock = connection->lock();
    Display* display = connection->display();
    const Window window = XCreateSimpleWindow(display, connection->root(), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, window);
    // The round trip makes sure that the server has created the window before another client names
    // its id.
    XSync(display, False);
    ASSERT_TRUE(connection->rootRectangle(window));

    // Another client tells the server to drop ours, as a server that ends would.
    Display* other = XOpenDisplay(desktop.display().c_str());
    ASSERT_NE(other, nullptr);
    // XKillClient takes the id of any resource and closes the connection of the client that
    // created it, here the one behind `connection`.
    XKillClient(other, window);
    // Waits until the server has carried out the kill, so that the calls below meet a closed
    // connection.
    XSync(other, False);
    XCloseDisplay(other);

    EXPECT_FALSE(connection->rootRectangle(window)) << "a call on the lost connection answers absent";
    EXPECT_FALSE(connection->isViewable(window)) << "and so does every later one";
    EXPECT_TRUE(DesktopConnectionLoss::happened());
    ASSERT_EQ(reports.size(), 1u) << "reported once";
    EXPECT_EQ(reports[0], "the X server on " + desktop.display() + " closed the connection");

    // The handler refers to the local `reports`, so it must not outlive this test. The recorded
    // loss is cleared as well, because later tests in this process would see it.
    DesktopConnectionLoss::setHandler(nullptr);
    DesktopConnectionLoss::resetForTesting();
}

} // namespace
} // namespace quillonix::platform::linux_desktop
