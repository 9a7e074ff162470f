// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "ThrowawayDesktop.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11ScreenCapturePermission.h"
#include "platform/linux/x11/X11Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <unistd.h>

namespace quillonix::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing::ThrowawayDesktop;
using testing::waitUntil;

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(desktop_.display().empty()) << desktop_.failure();
        connection_ = X11Connection::open(desktop_.display());
        ASSERT_TRUE(connection_);
        // As the agent runs it: the window lists and the active window are
        // kept until the server says they changed, so every change below
        // must reach the answers through those events.
        {
            auto lock = connection_->lock();
            connection_->keepRootProperties();
        }
        workspace_ = std::make_unique<X11Workspace>(connection_);
    }

    bool isListed(int pid) {
        const auto applications = workspace_->runningApplications();
        return std::any_of(applications.begin(), applications.end(),
                           [pid](const RunningApplication& application) { return application.pid == pid; });
    }

    // Answers -1 when no application is in front. No running process has that pid, so comparisons
    // with a launched one simply fail.
    int frontmostPid() {
        const auto application = workspace_->frontmostApplication();
        return application ? application->pid : -1;
    }

    // Declared first and so destroyed last: the workspace and the connection are gone before the X
    // server stops.
    ThrowawayDesktop desktop_;
    std::shared_ptr<X11Connection> connection_;
    std::unique_ptr<X11Workspace> workspace_;
};

TEST_F(X11WorkspaceTest, AKeptRootPropertyIsReadAgainOnceAnotherClientChangesIt) {
    Display* writer = XOpenDisplay(desktop_.display().c_str());
    ASSERT_NE(writer, nullptr);
    const Window root = DefaultRootWindow(writer);
    const Atom property = XInternAtom(writer, "QUILLONIX_TEST_ROOT_VALUE", False);
    const auto read = [&]() -> std::optional<unsigned long> {
        auto lock = connection_->lock();
        const auto value = connection_->cardinals(connection_->root(), "QUILLONIX_TEST_ROOT_VALUE", "CARDINAL");
        if (!value || value->empty()) return std::nullopt;
        return value->front();
    };
    EXPECT_EQ(read(), std::nullopt);  // kept as absent
    for (const long value : {7L, 8L, 8L, 9L}) {
        XChangeProperty(writer, root, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(writer, False);
        EXPECT_TRUE(waitUntil([&] { return read() == static_cast<unsigned long>(value); }, 2s)) << value;
    }
    XDeleteProperty(writer, root, property);
    XSync(writer, False);
    EXPECT_TRUE(waitUntil([&] { return read() == std::nullopt; }, 2s));
    XCloseDisplay(writer);
}

TEST_F(X11WorkspaceTest, ApplicationsAreTheOwnersOfWindowsAndActivationMovesTheFront) {
    const int first = desktop_.launch({"zenity", "--info", "--title", "First", "--text", "one"});
    const int second = desktop_.launch({"zenity", "--info", "--title", "Second", "--text", "two"});
    // A program is listed only once it owns a window, so this waits for both dialogs and not just
    // for the processes.
    ASSERT_TRUE(waitUntil([&] { return isListed(first) && isListed(second); }, 15s));

    const auto described = workspace_->runningApplication(first);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->localizedName, "zenity");
    EXPECT_EQ(described->bundleIdentifier, std::nullopt);
    EXPECT_FALSE(described->isTerminated);
    EXPECT_FALSE(described->isHidden);
    EXPECT_TRUE(workspace_->unhide(first));

    // The window manager focuses each new window as it maps it; only once
    // one of ours holds the focus is the desktop settled.
    ASSERT_TRUE(waitUntil([&] { return frontmostPid() == first || frontmostPid() == second; }, 10s));
    // Two answers have to agree: the frontmost application, and the isActive flags, of which only
    // the one for this pid may be set.
    const auto onlyActive = [&](int pid) {
        const auto applications = workspace_->runningApplications();
        return frontmostPid() == pid && std::all_of(applications.begin(), applications.end(), [pid](const auto& app) {
                   return app.isActive == (app.pid == pid);
               });
    };
    // Going back to the first shows that activation also works on an application that has lost the
    // front. The call returns before the focus has moved, so the result is polled.
    for (const int pid : {first, second, first}) {
        ASSERT_TRUE(workspace_->activate(pid, 0));
        EXPECT_TRUE(waitUntil([&] { return onlyActive(pid); }, 5s)) << pid;
    }

    desktop_.kill(second);
    // The list has to drop the application once its windows are gone, without a new connection or
    // workspace object.
    EXPECT_TRUE(waitUntil([&] { return !isListed(second); }, 5s));
    EXPECT_FALSE(workspace_->isProcessAlive(second));
    EXPECT_FALSE(workspace_->activate(second, 1));
    EXPECT_TRUE(workspace_->isProcessAlive(first));
}

TEST_F(X11WorkspaceTest, GtkApplicationIdNamesAnApplicationWithoutDesktopEntry) {
    Display* display = XOpenDisplay(desktop_.display().c_str());
    ASSERT_TRUE(display);
    // This window belongs to the test process and carries no _NET_WM_PID, yet it has to be listed
    // under our pid.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
    const std::string identifier = "org.example.Probe";
    // Set before the window is mapped, so the identifier is in place when the application first
    // appears in the list.
    XChangeProperty(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(identifier.data()), static_cast<int>(identifier.size()));
    XMapWindow(display, window);
    XSync(display, False);

    const int self = ::getpid();
    EXPECT_TRUE(waitUntil([&] { return isListed(self); }, 10s));
    const auto described = workspace_->runningApplication(self);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->bundleIdentifier, identifier);
    // Closing the connection also destroys the window, so it needs no XDestroyWindow.
    XCloseDisplay(display);
}

TEST_F(X11WorkspaceTest, OnlyUrlsReachTheOpenerAndTheScreenIsReadable) {
    // A scheme has to start with a letter and end with a colon. "1http:" starts with a digit,
    // ":missing" has nothing before the colon, and texts such as "--help" could be taken for
    // options by the program that opens the address.
    for (const std::string refused : {"", "--help", "-x", "no scheme here", ":missing", "1http://example.com"}) {
        EXPECT_FALSE(workspace_->openURL(refused)) << refused;
    }
    // xdg-open exists but cannot open an unknown scheme on a bare desktop.
    EXPECT_FALSE(workspace_->openURL("quillonix-nowhere:thing"));
    // With a working connection the screen counts as readable; without one, even an explicit
    // request is answered with false.
    EXPECT_TRUE(X11ScreenCapturePermission(connection_).preflight());
    EXPECT_FALSE(X11ScreenCapturePermission(nullptr).request());
}

} // namespace
} // namespace quillonix::platform::linux_desktop
