/*
 * Runs the onboarding executable on a private X server and lets tests observe and operate it from
 * outside. The server must be up first, since its display name goes to every later connection,
 * placeholder window and onboarding process. Screenshots, clicks and close requests each use a
 * short-lived X connection, while the process is followed through a JSON report file and a stderr
 * file in its own temporary directory. Child processes are owned by pid and are killed and reaped
 * by the destructors.
 */
#include "XvfbSession.h"

#include "BuildPaths.h"

#include "windows/PngEncoding.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillonix::testing {
namespace {

using namespace std::chrono_literals;

// Waits after the kill so that no zombie is left, and retries when a signal interrupts the wait.
// The guard matters because kill() treats 0 and negative pids as groups of processes, and -1 is
// the value held when nothing was started.
void killAndReap(int pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// A missing or unreadable file gives an empty string, which waitForReport() treats like a report
// that is not ready.
std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Closes the connection on every way out of a function. The display is null when the server cannot
// be reached, so users check it first.
struct DisplayConnection {
    Display* display = nullptr;
    explicit DisplayConnection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~DisplayConnection() {
        if (display) XCloseDisplay(display);
    }
};

// Looks only at direct children of the parent, so a window nested deeper is not found. The title
// must match exactly, and the first match wins.
std::optional<Window> findWindow(Display* display, Window parent, const std::string& title) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        // Windows without a name are skipped; a fetched name belongs to the caller and is freed
        // here, as is the child list below.
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Scales one colour channel to 0..255, whatever its width. With mask 0xf800 the shift is 11 and
// the maximum 31, so a field of 31 gives 255 and one of 15 gives 15 * 255 / 31 = 123. An empty
// mask returns early because the search for its lowest bit would never end.
int channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<int>(value * 255 / maximum);
}

} // namespace

XvfbServer::XvfbServer(int width, int height) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        failure_ = "no pipe";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The child inherits the write end of the pipe under the same descriptor number, so the number
    // can simply be put on its command line.
    const std::string fd = std::to_string(pipeFds[1]);
    // -displayfd picks a free display number and tells it; -br gives a black
    // root so that windows stand out in screenshots.
    std::vector<std::string> arguments{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-br"};
    // These pointers lead into the strings above, which must stay unchanged until the spawn; the
    // list has to end with a null.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // posix_spawnp returns the error number itself, so the message is made from that value and not
    // from errno.
    if (spawned != 0) {
        ::close(pipeFds[0]);
        failure_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return;
    }
    // Stored before waiting for the display, so that the destructor also ends a server that never
    // reports one.
    pid_ = pid;
    std::string number;
    pollfd wait{pipeFds[0], POLLIN, 0};
    // Each wait lasts at most ten seconds. The number may arrive in pieces, so reading goes on
    // until a newline.
    while (::poll(&wait, 1, 10000) > 0) {
        char buffer[16];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        // End of file means the server went away without finishing its answer. It can be seen only
        // because this process has already closed its own copy of the write end.
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(pipeFds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        failure_ = "Xvfb did not report a display";
        return;
    }
    // The server writes a bare number, so "99" and a newline become ":99".
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() { killAndReap(pid_); }

// An image with no pixels is returned when the display or its contents cannot be read.
platform::PixelImage XvfbServer::screenshot() const {
    DisplayConnection connection(display_);
    platform::PixelImage image;
    if (!connection.display) return image;
    Display* display = connection.display;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!shot) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            // Rows are packed without padding, four bytes to a pixel: on a screen 800 wide, x = 2
            // and y = 1 start at byte (800 + 2) * 4 = 3208.
            std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            out[0] = static_cast<std::uint8_t>(channel(pixel, shot->red_mask));
            out[1] = static_cast<std::uint8_t>(channel(pixel, shot->green_mask));
            out[2] = static_cast<std::uint8_t>(channel(pixel, shot->blue_mask));
            // The X image carries no transparency that matters here, so every pixel is made
            // opaque.
            out[3] = 255;
        }
    }
    XDestroyImage(shot);
    return image;
}

void XvfbServer::click(int x, int y) const {
    DisplayConnection connection(display_);
    if (!connection.display) return;
    XTestFakeMotionEvent(connection.display, 0, x, y, CurrentTime);
    // Sends the motion to the server before the pause; left in Xlib's buffer, it would arrive
    // together with the press. The pauses give the program time to react to the pointer before the
    // button goes down and up.
    XSync(connection.display, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(connection.display, 1, True, CurrentTime);
    XSync(connection.display, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(connection.display, 1, False, CurrentTime);
    XSync(connection.display, False);
}

// True means that the request was sent, not that the window has closed; the program is free to
// handle it in its own time.
bool XvfbServer::requestClose(const std::string& title) const {
    DisplayConnection connection(display_);
    if (!connection.display) return false;
    Display* display = connection.display;
    const auto window = findWindow(display, DefaultRootWindow(display), title);
    if (!window) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 selects the array of longs, where the protocol atom comes first and the timestamp
    // second.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, *window, False, NoEventMask, &event);
    XSync(display, False);
    return true;
}

PlaceholderWindow::PlaceholderWindow(const XvfbServer& server, int x, int y, int width, int height) {
    Display* display = XOpenDisplay(server.display().c_str());
    if (!display) return;
    // Kept open for the lifetime of the object, because the window lives only as long as this
    // connection.
    display_ = display;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or decorating the window, so it stays at exactly the
    // given place.
    attributes.override_redirect = True;
    // The same value in all three channels: 0x80 gives the pixel 0x808080.
    attributes.background_pixel = (grey << 16) | (grey << 8) | grey;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XStoreName(display, window, "System Settings (simulated)");
    XMapWindow(display, window);
    // Makes sure the server has handled the mapping before the constructor returns.
    XSync(display, False);
}

// Closing the connection destroys its window.
PlaceholderWindow::~PlaceholderWindow() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

OnboardingProcess::OnboardingProcess(const XvfbServer& server, const std::string& desktopFile,
                                     const std::vector<std::string>& arguments) {
    char pattern[] = "/tmp/quillonix-onboarding-XXXXXX";
    // On failure the directory stays empty and the pid stays -1, so the destructor has nothing to
    // kill or remove. On success mkdtemp has written the real name into the pattern.
    if (!::mkdtemp(pattern)) return;
    directory_ = pattern;
    // The child gets just these variables and PATH, not the test's whole environment, so the
    // developer's own home and session settings do not reach it.
    std::vector<std::string> environment{"DISPLAY=" + server.display(),
                                         "QUILLONIX_COMPUTER_USE_DESKTOP=" + desktopFile,
                                         "QUILLONIX_ONBOARDING_WIDGET_REPORT=" + directory_ + "/report.json",
                                         "HOME=" + directory_, "XDG_RUNTIME_DIR=" + directory_,
                                         // No accessibility bus here; GTK must not wait for one.
                                         "NO_AT_BRIDGE=1"};
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    std::vector<std::string> argvStrings{QUILLONIX_AGENT_EXECUTABLE};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string errors = directory_ + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The pid is kept only when the start succeeded; otherwise waitForExit() gives up at once.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

OnboardingProcess::~OnboardingProcess() {
    // A recorded status means the process has already been reaped. Its pid may since belong to
    // another process, so it must not be killed.
    if (!status_) killAndReap(pid_);
    if (!directory_.empty()) {
        // The form with an error code is used so that a failed removal does not throw from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::optional<nlohmann::json> OnboardingProcess::waitForReport(
    const std::function<bool(const nlohmann::json&)>& accept, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Parsing without exceptions marks a missing or half-written file as discarded, and the
        // loop simply tries again.
        const auto report = nlohmann::json::parse(readFile(directory_ + "/report.json"), nullptr, false);
        if (!report.is_discarded() && accept(report)) {
            return report;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::optional<int> OnboardingProcess::waitForExit(std::chrono::milliseconds timeout) {
    // A process can be reaped only once, so later calls answer from the stored status.
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Death by a signal is reported as the shell does it: signal 9 gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

std::string OnboardingProcess::standardError() const { return readFile(directory_ + "/stderr.txt"); }

std::optional<nlohmann::json> reportedWindow(const nlohmann::json& report, const std::string& title) {
    if (!report.contains("windows")) return std::nullopt;
    for (const auto& window : report["windows"]) {
        // A window without a title counts as having an empty one, so its entry is passed over
        // without an exception.
        if (window.value("title", "") == title) return window;
    }
    return std::nullopt;
}

std::string saveScreenshot(const platform::PixelImage& image, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillonix-onboarding-screenshots";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto path = folder / (name + ".png");
    if (const auto png = pngEncoded(image)) {
        // Writing under a name used before replaces the earlier picture.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                    static_cast<std::streamsize>(png->size()));
    }
    return path.string();
}

} // namespace quillonix::testing
