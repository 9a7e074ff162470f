/*
 * Runs a private X desktop for tests: an Xvfb server, openbox on it and, on request, a session
 * bus, with their files in one temporary directory. The constructor records a startup problem in
 * failure_ and returns with display_ unset. launch starts applications without a bus, while
 * launchAccessible needs startSessionBus first. Children go through spawn, which records them in
 * pids_ in starting order, and the destructor ends them in reverse. The bus daemon forks away and
 * is no child, so it is tracked by address and pid and ended by stopSessionBus.
 */
#include "ThrowawayDesktop.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillonix::testing {
namespace {

using namespace std::chrono_literals;

void killAndReap(int pid) {
    // kill treats 0 and negative numbers as process groups, so a pid of -1 from a failed spawn
    // must not get through.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool windowManagerRunning(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    // True asks only for an atom that already exists. None means that no client has used the name
    // yet, so the property cannot be set.
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", True);
    bool running = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A missing property also returns Success, but with a count of 0, so both are tested.
        running = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, AnyPropertyType,
                                     &type, &format, &count, &after, &data) == Success &&
                  count == 1;
        if (data) XFree(data);
    }
    XCloseDisplay(connection);
    return running;
}

// For a child that ends by itself soon: wait for it, and kill it only if it
// does not.
void killAndReapAfterExit(int pid) {
    int status = 0;
    // 500 tries 10 ms apart give the child about 5 seconds.
    for (int tries = 0; tries < 500; ++tries) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // An error other than EINTR, such as ECHILD, means there is nothing left to wait for.
        if (done == pid || (done < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(10ms);
    }
    killAndReap(pid);
}

} // namespace

// The condition is tested before the deadline, so it runs at least once even with a zero timeout,
// and a change during the last sleep still counts.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

ThrowawayDesktop::ThrowawayDesktop() {
    char pattern[] = "/tmp/quillonix-linuxdesktop.XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) directory_ = made;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        failure_ = "no pipe";
        return;
    }
    // With -displayfd the server picks a free display number itself and writes it to the given
    // descriptor. The pipe is made without close-on-exec, so the child inherits that descriptor
    // under the same number.
    const int xvfb = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1920x1080x24",
                            "-nolisten", "tcp"},
                           {});
    ::close(pipeFds[1]);
    std::string number;
    pollfd wait{pipeFds[0], POLLIN, 0};
    // The parent's write end is closed by now, so an Xvfb that dies gives end of file here at once
    // instead of using up the 10 seconds. The number may arrive in pieces, hence the loop up to
    // the line feed.
    while (xvfb > 0 && ::poll(&wait, 1, 10000) > 0) {
        char buffer[16];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(pipeFds[0]);
    // Keeps only the digits: "99\n" becomes "99" and the display ":99".
    number.erase(std::remove_if(number.begin(), number.end(), [](char c) { return c < '0' || c > '9'; }),
                 number.end());
    if (number.empty()) {
        failure_ = "Xvfb did not report a display";
        return;
    }
    const std::string display = ":" + number;
    // Openbox drops requests that arrive while it starts up; the command it
    // runs once it has started says when it is ready for windows.
    const std::string ready = directory_ + "/ready";
    // If spawn fails, the wait is skipped. Otherwise both the ready file and the window manager's
    // property must appear within 20 seconds.
    if (spawn({"openbox", "--sm-disable", "--startup", "touch " + ready}, {{"DISPLAY", display}}, "openbox.log") <= 0 ||
        !waitUntil([&] { return std::filesystem::exists(ready) && windowManagerRunning(display); }, 20s)) {
        std::ifstream log(directory_ + "/openbox.log");
        failure_ = "openbox did not start: " + std::string(std::istreambuf_iterator<char>(log), {});
        return;
    }
    // Set only now, so a display_ that is not empty means the server and the window manager are
    // both up; startSessionBus tests this.
    display_ = display;
    // Marks the boundary in pids_: Xvfb and openbox lie below it, applications started later lie
    // above it.
    serverProcesses_ = pids_.size();
}

ThrowawayDesktop::~ThrowawayDesktop() {
    // Applications first, then the buses, the window manager and the server last.
    while (pids_.size() > serverProcesses_) {
        killAndReap(pids_.back());
        pids_.pop_back();
    }
    stopSessionBus();
    // What remains is ended from the back, so openbox goes before the Xvfb server it is connected
    // to.
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) killAndReap(*pid);
    // An empty directory_ means that mkdtemp failed and there is nothing to remove.
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

int ThrowawayDesktop::launch(const std::vector<std::string>& arguments) {
    // No session bus: the address points at nothing, so that GLib does not
    // autolaunch a bus that would outlive the test.
    return spawn(arguments, {{"DISPLAY", display_},
                             {"NO_AT_BRIDGE", "1"},
                             {"GDK_BACKEND", "x11"},
                             {"GSETTINGS_BACKEND", "memory"},
                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + directory_ + "/no-bus"},
                             {"XDG_RUNTIME_DIR", directory_},
                             {"HOME", directory_}});
}

bool ThrowawayDesktop::startSessionBus() {
    if (display_.empty()) return false;
    // A bus that is already running is kept, so repeated calls succeed without starting a second
    // one.
    if (!sessionBus_.empty()) return true;
    // The bus hands its environment to what it starts: the accessibility
    // bus launcher then serves this display and keeps its socket here.
    const std::map<std::string, std::string> environment = {
        {"DISPLAY", display_}, {"XDG_RUNTIME_DIR", directory_}, {"HOME", directory_},
        {"GSETTINGS_BACKEND", "memory"}, {"NO_AT_BRIDGE", "0"}};
    // Both print options name descriptor 1, which spawn sends to session-bus.out; the address and
    // the pid are read back from there.
    const int starter = spawn({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                              environment, "session-bus.out");
    if (starter <= 0) return false;
    // It forks the daemon and exits once the daemon is ready.
    killAndReapAfterExit(starter);
    // The starter is already reaped. If its pid stayed in the list, the destructor could signal an
    // unrelated process that has since received the number.
    pids_.erase(std::find(pids_.begin(), pids_.end(), starter));
    std::ifstream output(directory_ + "/session-bus.out");
    std::string address, pid;
    std::getline(output, address);
    std::getline(output, pid);
    // rfind from position 0 tests only the prefix. The digit check comes before stoi, which throws
    // on text that is no number.
    if (address.rfind("unix:", 0) != 0 || pid.empty() ||
        pid.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    sessionBus_ = address;
    sessionBusPid_ = std::stoi(pid);
    return true;
}

// Gives -1 without a bus, the same value as a failed spawn. Unlike launch it does not set
// NO_AT_BRIDGE=1, which would keep GTK applications off the accessibility bus.
int ThrowawayDesktop::launchAccessible(const std::vector<std::string>& arguments) {
    if (sessionBus_.empty()) return -1;
    // Local files only: the virtual file system daemon that GLib would
    // start on the bus otherwise can hold an application up for many seconds.
    return spawn(arguments, {{"DISPLAY", display_},
                             {"GDK_BACKEND", "x11"},
                             {"GSETTINGS_BACKEND", "memory"},
                             {"GIO_USE_VFS", "local"},
                             {"DBUS_SESSION_BUS_ADDRESS", sessionBus_},
                             {"XDG_RUNTIME_DIR", directory_},
                             {"HOME", directory_}});
}

void ThrowawayDesktop::stopSessionBus() {
    if (sessionBus_.empty()) return;
    // Processes that belong to this bus are recognised by having exactly this entry in their
    // environment. Comparing the whole entry leaves the users of other buses alone.
    const std::string marker = "DBUS_SESSION_BUS_ADDRESS=" + sessionBus_;
    std::vector<int> helpers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int pid = std::stoi(name);
        // The test process itself could carry the same address and must not kill itself.
        if (pid == ::getpid()) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string variable;
        // Entries in environ are separated by NUL bytes. A file that cannot be read yields none,
        // so its process is passed over.
        while (std::getline(environ, variable, '\0')) {
            if (variable == marker) {
                helpers.push_back(pid);
                break;
            }
        }
    }
    // The daemon was started before its address existed, so its own environment does not show the
    // marker and it is added by pid.
    if (sessionBusPid_ > 0) helpers.push_back(sessionBusPid_);
    for (int pid : helpers) ::kill(pid, SIGKILL);
    // Not our children: init reaps them; wait until they are gone.
    waitUntil(
        [&] {
            return std::all_of(helpers.begin(), helpers.end(), [](int pid) {
                std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
                std::string line;
                std::getline(status, line);
                // The line reads "pid (name) state ...", and the name may itself contain ')', so
                // the last one counts: "42 (a) b) Z 1" gives Z. An empty line means the process is
                // gone, and a zombie has ended and only waits to be reaped.
                const auto close = line.rfind(')');
                return line.empty() || close == std::string::npos || line.substr(close + 2, 1) == "Z";
            });
        },
        5s);
    // Clearing the address makes a second call do nothing and lets startSessionBus start a new
    // bus.
    sessionBus_.clear();
    sessionBusPid_ = -1;
}

void ThrowawayDesktop::kill(int pid) {
    const auto found = std::find(pids_.begin(), pids_.end(), pid);
    // Only children still in pids_ are signalled. A pid that was already ended and removed is
    // ignored, since the number may have been reused.
    if (found == pids_.end()) return;
    killAndReap(pid);
    pids_.erase(found);
}

int ThrowawayDesktop::spawn(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment, const std::string& log) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const auto name = variable.substr(0, variable.find('='));
        // An inherited variable gives way to an override of the same name, so the child does not
        // get two entries for it.
        if (!environment.count(name)) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // argv needs writable characters, so the words are copied. The vector must not change once the
    // pointers are taken.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = log.empty() ? "/dev/null" : directory_ + "/" + log;
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Comes after descriptor 1 is opened, so error output lands in the same file; in the other
    // order it would go to the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp searches PATH, so bare names such as "Xvfb" work.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    // Recorded only on success and always at the end; the destructor depends on this order.
    pids_.push_back(pid);
    return pid;
}

} // namespace quillonix::testing
