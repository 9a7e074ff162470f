#pragma once

#include "platform/Workspace.h"
#include "platform/linux/x11/X11Connection.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// The running applications of an X11 desktop with an EWMH window manager.
//
// An application is a process that owns at least one managed top-level
// window (the owner as `windowOwnerPid` tells it), listed in the order the
// window manager first mapped their windows. Its identity is the Linux one
// (`linuxApplicationIdentity`), with the window's _GTK_APPLICATION_ID as the
// bundle identifier when the process was not launched from a desktop entry.
// The active application owns _NET_ACTIVE_WINDOW; activating one asks the
// window manager to activate its top-most window (all of its windows, back
// to front, when option 1 is given). Nothing on X11 hides an application the
// way the Mac does, so no application reads as hidden.
class X11Workspace final : public Workspace {
public:
    // With no connection there are no applications.
    explicit X11Workspace(std::shared_ptr<X11Connection> connection);

    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> runningApplication(int pid) override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool unhide(int pid) override;
    bool activate(int pid, unsigned options) override;
    bool isProcessAlive(int pid) override;
    // Hands the URL to xdg-open; true when it accepted it (exited with 0) or is
    // still busy opening it after a short wait.
    bool openURL(const std::string& url) override;

    // Desktop entries through GIO (X11WorkspaceLaunching.cpp): the entries
    // the launcher shows; the default handler by the file's content type or
    // the URI's scheme; a launch as the launcher makes it, with the URI as
    // one argument of the entry's command, no shell between.
    std::vector<LaunchableApplication> launchableApplications() override;
    std::optional<LaunchableApplication> defaultHandler(const std::string& uri) override;
    std::optional<std::string> contentType(const std::string& fileUri) override;
    LaunchOutcome launch(const std::string& id, const std::optional<std::string>& uri) override;

private:
    struct ClientWindow {
        XWindowId window = 0;
        int pid = 0;
    };
    // Managed windows with a known owner, bottom to top. Callers hold the lock.
    std::vector<ClientWindow> clientWindows();
    std::optional<int> activeOwner();
    // The window's WM_CLASS: its instance name, then its class name.
    std::vector<std::string> windowClass(XWindowId window);
    RunningApplication describe(int pid, const std::vector<ClientWindow>& windows, std::optional<int> active);
    void requestActivation(XWindowId window);

    std::shared_ptr<X11Connection> connection_;
};

} // namespace quillonix::platform::linux_desktop
