/*
 * Ties the client windows of the desktop to the processes that own them and presents those
 * processes as running applications. clientWindows() pairs each listed window with a pid,
 * activeOwner() finds the pid of the active window, and describe() merges both with the process's
 * Linux identity. The public queries combine these helpers under the connection's lock, which the
 * helpers expect to be held. activate() asks the window manager for the focus and then polls for
 * the result. openURL() needs no display: it starts xdg-open and watches how it ends.
 */
#include "platform/linux/x11/X11Workspace.h"

#include "platform/LinuxApplicationIdentity.h"
#include "platform/linux/Utf8Repair.h"
#include "platform/linux/x11/X11ErrorTrap.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cctype>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillonix::platform::linux_desktop {
namespace {

// A client cannot make a request walk an unbounded client list.
constexpr std::size_t maximumWindows = 4096;

// How long activation waits for the window manager to make the window
// active, so that the caller's next look at the desktop already sees it.
constexpr auto activationWait = std::chrono::milliseconds(250);
// How long xdg-open may take to say whether it could open a URL.
constexpr auto openerVerdictWait = std::chrono::seconds(2);
constexpr auto pollInterval = std::chrono::milliseconds(10);

// _NET_ACTIVE_WINDOW's source indication for a pager: the request comes from
// the user's side, so the window manager does not apply focus-stealing
// prevention to it.
constexpr long sourceIndicationPager = 2;

// Wants a letter, then letters, digits, '+', '-' or '.' up to the first colon: "mailto:a" passes,
// while "--help" and ":a" do not. The casts matter because the character tests are undefined for
// negative values.
bool hasScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Reaps the opener once it ends, however long it runs.
void reapLater(pid_t child) {
    // An ended child stays a zombie until it is waited for. The detached thread blocks on that so
    // the caller need not, and starts over when a signal interrupts the wait.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

X11Workspace::X11Workspace(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

// The order is the window manager's, bottom to top, and activate() relies on it to find the
// topmost window of a pid. Windows without a known owner are left out.
std::vector<X11Workspace::ClientWindow> X11Workspace::clientWindows() {
    std::vector<ClientWindow> result;
    auto windows = connection_->cardinals(connection_->root(), "_NET_CLIENT_LIST_STACKING", "WINDOW");
    if (!windows) return result;
    if (windows->size() > maximumWindows) windows->resize(maximumWindows);
    for (const auto window : *windows) {
        if (const auto pid = windowOwnerPid(*connection_, window)) result.push_back({window, *pid});
    }
    return result;
}

// Gives the instance name, then the class name, leaving out empty ones; so only a result of two
// entries tells which is which, and describe() checks for that.
std::vector<std::string> X11Workspace::windowClass(XWindowId window) {
    X11ErrorTrap trap(connection_->display());
    XClassHint hint{};
    const Status got = XGetClassHint(connection_->display(), window, &hint);
    std::vector<std::string> names;
    if (got && trap.sync() == 0) {
        if (hint.res_name && *hint.res_name) names.push_back(repairedUtf8(hint.res_name));
        if (hint.res_class && *hint.res_class) names.push_back(repairedUtf8(hint.res_class));
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return names;
}

std::optional<int> X11Workspace::activeOwner() {
    const auto active = connection_->cardinals(connection_->root(), "_NET_ACTIVE_WINDOW", "WINDOW");
    if (!active || active->empty() || active->front() == 0) return std::nullopt;
    return windowOwnerPid(*connection_, active->front());
}

// Starts from the process's Linux identity, or a blank record without one, and adds what its
// windows say. An application id found on a window fills in the bundle identifier only if there is
// none yet, but is kept as a further identity either way.
RunningApplication X11Workspace::describe(int pid, const std::vector<ClientWindow>& windows,
                                          std::optional<int> active) {
    RunningApplication application = linuxApplicationIdentity(pid).value_or(RunningApplication{});
    application.pid = pid;
    // Keeps the identities free of empty strings and repeats, in the order they were first met.
    const auto addIdentity = [&application](std::string identity) {
        std::vector<std::string>& identities = application.otherIdentities;
        if (!identity.empty() && std::find(identities.begin(), identities.end(), identity) == identities.end()) {
            identities.push_back(std::move(identity));
        }
    };
    std::vector<std::string> classes, titles;
    for (const auto& client : windows) {
        if (client.pid != pid) continue;
        if (auto identifier = connection_->utf8Text(client.window, "_GTK_APPLICATION_ID");
            identifier && !identifier->empty()) {
            if (!application.bundleIdentifier) application.bundleIdentifier = repairedUtf8(*identifier);
            addIdentity(repairedUtf8(*identifier));
        }
        const std::vector<std::string> names = windowClass(client.window);
        // WM_CLASS holds the instance name, then the class name.
        if (names.size() == 2) classes.push_back(names.back());
        for (const std::string& name : names) addIdentity(name);
        auto title = connection_->utf8Text(client.window, "_NET_WM_NAME");
        if (!title) title = connection_->legacyName(client.window);
        if (title) titles.push_back(repairedUtf8(*title));
    }
    // Named after its window, the application is still known, and blocked,
    // by every name it goes by.
    application.localizedName = windowedApplicationName(application.localizedName, classes, titles);
    addIdentity(application.localizedName);
    // With no active owner the optional is empty and compares unequal to every pid.
    application.isActive = active == pid;
    return application;
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    if (!connection_) return {};
    const auto lock = connection_->lock();
    const auto windows = clientWindows();
    const auto active = activeOwner();
    // _NET_CLIENT_LIST holds the windows in the order they were first mapped.
    auto mapped = connection_->cardinals(connection_->root(), "_NET_CLIENT_LIST", "WINDOW").value_or(
        std::vector<unsigned long>{});
    std::vector<int> pids;
    auto add = [&pids](int pid) {
        if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
    };
    // Orders the pids by their earliest mapped window: if windows 5, 6 and 7 belong to pids 20, 10
    // and 20, the result is 20, 10. Owners come from the pairs already collected, so they are not
    // looked up again.
    for (const auto window : mapped) {
        for (const auto& client : windows) {
            if (client.window == window) add(client.pid);
        }
    }
    // Adds the owners whose windows appear only in the stacking list, or all of them when the
    // mapping list could not be read.
    for (const auto& client : windows) add(client.pid);
    std::vector<RunningApplication> result;
    for (const int pid : pids) {
        if (isProcessAlive(pid)) result.push_back(describe(pid, windows, active));
    }
    return result;
}

std::optional<RunningApplication> X11Workspace::runningApplication(int pid) {
    if (pid <= 0) return std::nullopt;
    // Without a display a process can still be described by its Linux identity.
    if (!connection_) return linuxApplicationIdentity(pid);
    const auto lock = connection_->lock();
    const auto windows = clientWindows();
    const bool ownsWindow =
        std::any_of(windows.begin(), windows.end(), [pid](const ClientWindow& client) { return client.pid == pid; });
    // Processes without windows (the host's client among them) keep their
    // plain Linux identity.
    if (!ownsWindow) return linuxApplicationIdentity(pid);
    if (!isProcessAlive(pid)) return std::nullopt;
    return describe(pid, windows, activeOwner());
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    if (!connection_) return std::nullopt;
    const auto lock = connection_->lock();
    const auto active = activeOwner();
    if (!active || !isProcessAlive(*active)) return std::nullopt;
    return describe(*active, clientWindows(), active);
}

bool X11Workspace::unhide(int pid) {
    if (!connection_) return false;
    const auto lock = connection_->lock();
    const auto windows = clientWindows();
    return std::any_of(windows.begin(), windows.end(), [pid](const ClientWindow& client) { return client.pid == pid; });
}

// The message goes to the root with both substructure masks, as EWMH asks, so that the window
// manager receives it. XSendEvent only queues it, so the caller has to flush, and must hold the
// lock.
void X11Workspace::requestActivation(XWindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = connection_->atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = sourceIndicationPager;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(connection_->display(), connection_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

// True means that pid was already active or that the request was sent, not that the window manager
// followed it; false means there is no connection, no valid pid or no window of that pid.
bool X11Workspace::activate(int pid, unsigned options) {
    if (!connection_ || pid <= 0) return false;
    // Kept outside the block because the wait below needs it after the lock is released. The wait
    // takes the lock again for each look, so other users of the connection can get in between.
    XWindowId top = 0;
    {
        const auto lock = connection_->lock();
        const auto windows = clientWindows();
        std::vector<XWindowId> own;
        for (const auto& client : windows) {
            if (client.pid == pid) own.push_back(client.window);
        }
        if (own.empty()) return false;
        // The window manager would move the focus anew, and the toolkit
        // would close the menu open in the active window.
        if (activeOwner() == pid) return true;
        top = own.back();
        // With the lowest bit of the options set, the windows are requested from the bottom up, so
        // the topmost comes last and is the one the wait looks for.
        if (options & 1) {
            for (const auto window : own) requestActivation(window);
        } else {
            requestActivation(top);
        }
        XFlush(connection_->display());
    }
    const auto deadline = std::chrono::steady_clock::now() + activationWait;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            const auto lock = connection_->lock();
            const auto active = connection_->cardinals(connection_->root(), "_NET_ACTIVE_WINDOW", "WINDOW");
            if (active && !active->empty() && active->front() == top) break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

bool X11Workspace::isProcessAlive(int pid) {
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only checks that the pid exists; EPERM means it does but may
    // not be signalled by us.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool X11Workspace::openURL(const std::string& url) {
    // Only something shaped like a URL goes to the opener, never an option.
    if (!hasScheme(url)) return false;
    const char* arguments[] = {"xdg-open", url.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener gets /dev/null for input, output and errors, so it neither reads from nor writes
    // to the streams of this process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The opener and what it starts must not inherit the termination
    // signals we block for a thread of our own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The empty mask set above takes effect only with this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, "xdg-open", &actions, &attributes, const_cast<char* const*>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + openerVerdictWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // An opener that ends in time gives the verdict: exit code 0 is success, while another
        // code or death by a signal is failure.
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(pollInterval);
    }
    // Still running after two seconds counts as opened, since xdg-open may stay for as long as the
    // program it started; the child must still be reaped.
    reapLater(child);
    return true;
}

} // namespace quillonix::platform::linux_desktop
