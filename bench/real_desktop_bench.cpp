// "getAppState" of real applications on a real X11 desktop, over the socket,
// against two references read in turn with it on the same applications: a
// full-tree dump through pyatspi and the application's own answer to one
// bulk GetItems call (the floor: what any reader pays before reading
// anything else). The agent is timed twice per turn:
//  - cold: after a pause longer than the agent keeps a tree copy, so the
//    whole tree is read from the application;
//  - warm: straight afterwards, served from the copy;
// and, on both windows (mousepad full-screen, gtk3-widget-factory over most
// of the screen), warm with and without its screenshot, against an anchor
// timed in the same rounds: the same window's pixels, read by this program
// from the X server, encoded by libpng at zlib level 1 with the "up" filter
// on every row and put in Base64. The screenshot's added cost (with minus
// without, capture included) is set against the anchor (encoding alone),
// and the agent's own record of its screenshot phases is printed with it.
// Prints the medians and the ratios. Run it through
// bench/real-desktop-bench.sh, which starts the desktop and the applications.
//
//   real_desktop_bench REFERENCE_SCRIPT [ROUNDS]     (default 7 rounds)
#include "BenchAgentSession.h"
#include "LibpngEncoder.h"
#include "PyatspiReference.h"
#include "RealDesktopBenchWindows.h"

#include "platform/ScreenshotTimings.h"
#include "windows/Base64.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

namespace {

using nlohmann::json;
using quillonix::bench::roundTrip;
using quillonix::bench::sessionToken;
using quillonix::bench::PyatspiReference;
using quillonix::bench::enlarge;
using quillonix::bench::loadAverage;
using quillonix::bench::median;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Longer than the agent serves a tree copy (250 ms after the read ended, or
// as long again as the read took).
constexpr std::chrono::milliseconds copyExpired{800};

// Screenshot turns per application and round: with, without and the anchor
// each once per turn.
constexpr int screenshotTurns = 3;

const std::vector<std::string> applications{"gtk3-widget-factory", "mousepad"};

// One request and its reply line, read as a client reads a long line: only
// the newly arrived bytes are searched for its end.
std::optional<std::string> exchange(const std::string& requestLine) {
    quillonix::bench::Agent& a = quillonix::bench::agent();
    if (!quillonix::bench::sendAll(a.fd, requestLine)) return std::nullopt;
    std::size_t searched = 0;
    for (;;) {
        const std::size_t newline = a.buffer.find('\n', searched);
        if (newline != std::string::npos) {
            std::string line = a.buffer.substr(0, newline);
            a.buffer.erase(0, newline + 1);
            return line;
        }
        searched = a.buffer.size();
        static std::vector<char> chunk(std::size_t{1} << 20);
        pollfd readiness{a.fd, POLLIN, 0};
        if (::poll(&readiness, 1, 10000) <= 0) return std::nullopt;
        const ssize_t n = ::read(a.fd, chunk.data(), chunk.size());
        if (n <= 0) return std::nullopt;
        a.buffer.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

std::string requestLine(const std::string& method, const json& params) {
    return json{{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}}.dump() + "\n";
}

json ask(const std::string& method, const json& params) {
    const auto reply = exchange(requestLine(method, params));
    return reply ? json::parse(*reply, nullptr, false) : json();
}

// One getAppState and how long it took, up to its whole reply line
// arriving (reading the reply is the client's business); nothing when it
// failed.
std::optional<double> timedGetAppState(const std::string& app, bool screenshot, json* reply = nullptr) {
    const std::string line = requestLine("getAppState", {{"app", app}, {"noScreenshot", !screenshot}});
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> replyLine = exchange(line);
    const Milliseconds took = std::chrono::steady_clock::now() - start;
    json answer = replyLine ? json::parse(*replyLine, nullptr, false) : json();
    if (!answer.is_object() || answer.value("ok", false) != true) {
        std::fprintf(stderr, "real_desktop_bench: getAppState %s failed: %s\n", app.c_str(), answer.dump().c_str());
        return std::nullopt;
    }
    if (reply) *reply = std::move(answer);
    return took.count();
}

// Waits until the application's tree can be read, at most 30 s.
bool ready(const std::string& app) {
    for (int attempt = 0; attempt < 150; ++attempt) {
        if (ask("getAppState", {{"app", app}, {"noScreenshot", true}}).value("ok", false)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Asks the window manager to give the window the whole screen, so that the
// screenshot is of a full-screen window, or to give it back: mousepad
// remembers a full screen for its next start, where it then hides its menus.
void fillScreen(std::uint32_t window, bool fill = true) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = fill ? 1 : 0;  // add or remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 2;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// The window the window manager put around a client window: what the
// agent captures.
Window frameOf(Display* display, Window window) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == 0 || parent == root) return window;
        window = parent;
    }
}

// The anchor's pixels: the window's frame as the X server holds it, as
// RGBA. Read by this program, apart from the agent.
std::optional<quillonix::platform::PixelImage> framePixels(Display* display, std::uint32_t clientWindow) {
    const Window frame = frameOf(display, clientWindow);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, frame, &attributes)) return std::nullopt;
    XImage* image = XGetImage(display, frame, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    quillonix::platform::PixelImage pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.rgba.resize(static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4);
    std::size_t at = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x, at += 4) {
            const unsigned long pixel = XGetPixel(image, x, y);
            pixels.rgba[at] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
            pixels.rgba[at + 1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
            pixels.rgba[at + 2] = static_cast<std::uint8_t>(pixel & 0xFF);
            pixels.rgba[at + 3] = 255;
        }
    }
    XDestroyImage(image);
    return pixels;
}

struct AnchorOutcome {
    double milliseconds = 0;
    std::size_t pngBytes = 0;
    int width = 0, height = 0;
};

// The anchor: libpng at level 1 with the "up" filter, then Base64, timed
// alone on pixels read beforehand.
std::optional<AnchorOutcome> timedAnchor(Display* display, std::uint32_t clientWindow) {
    const std::optional<quillonix::platform::PixelImage> pixels = framePixels(display, clientWindow);
    if (!pixels) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    const auto png = quillonix::bench::libpngEncoded(*pixels, {1, PNG_FILTER_UP});
    if (!png) return std::nullopt;
    const std::string text = quillonix::base64Encoded(*png);
    const Milliseconds took = std::chrono::steady_clock::now() - start;
    if (text.empty()) return std::nullopt;
    return AnchorOutcome{took.count(), png->size(), pixels->width, pixels->height};
}

using Phases = std::array<double, quillonix::platform::ScreenshotTimings::phaseCount>;

// The agent's phase records, one line per screenshot reply, in order.
std::vector<Phases> phaseRecords(const std::string& path) {
    std::vector<Phases> records;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return records;
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        Phases phases{};
        const char* at = std::strchr(line, ':');
        for (std::size_t phase = 0; at && phase < phases.size(); ++phase) {
            char name[32];
            int used = 0;
            if (std::sscanf(at + 1, " %31s %lf%n", name, &phases[phase], &used) != 2) break;
            at += used;
        }
        records.push_back(phases);
    }
    std::fclose(file);
    return records;
}

struct Samples {
    std::vector<double> cold, warm, dump, floor, warmWithScreenshot, warmWithout, anchor;
    std::vector<Phases> phases;
    int elements = 0, objects = 0, floorObjects = 0;
    std::string screenshot;  // the PNG's size, for the screenshot line
    std::string anchorImage; // the anchor's pixel size and PNG size
};

// Where the agent writes its screenshot phases (set before it starts).
std::string& timingsPath() {
    static std::string path;
    return path;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: real_desktop_bench REFERENCE_SCRIPT [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    for (const std::string& app : applications) {
        if (!ready(app)) {
            std::fprintf(stderr, "real_desktop_bench: %s never answered\n", app.c_str());
            return 1;
        }
    }
    const json factory = ask("getAppState", {{"app", "gtk3-widget-factory"}, {"noScreenshot", true}});
    enlarge(factory["result"]["snapshot"]["window"].value("id", 0u), 1900, 1040);
    const json mousepad = ask("getAppState", {{"app", "mousepad"}, {"noScreenshot", true}});
    const std::uint32_t mousepadWindow = mousepad["result"]["snapshot"]["window"].value("id", 0u);
    fillScreen(mousepadWindow);
    struct GiveBack {
        std::uint32_t window;
        ~GiveBack() { fillScreen(window, false); }
    } giveBack{mousepadWindow};
    PyatspiReference references(argv[1], std::chrono::seconds(60));
    if (!references.ready()) {
        std::fprintf(stderr, "real_desktop_bench: %s did not start\n", argv[1]);
        return 1;
    }

    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        std::fprintf(stderr, "real_desktop_bench: cannot open the display\n");
        return 1;
    }
    std::map<std::string, std::uint32_t> windows;
    for (const std::string& app : applications) {
        windows[app] = ask("getAppState", {{"app", app}, {"noScreenshot", true}})["result"]["snapshot"]["window"].value(
            "id", 0u);
    }
    // The agent's phase records of screenshots taken so far are not ours.
    if (!timingsPath().empty()) std::fclose(std::fopen(timingsPath().c_str(), "w"));
    std::vector<std::string> screenshotsTaken;  // which application each phase record belongs to

    const std::string loadBefore = loadAverage();
    std::map<std::string, Samples> samples;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& app : applications) {
            Samples& s = samples[app];
            std::this_thread::sleep_for(copyExpired);
            json reply;
            const auto cold = timedGetAppState(app, false, &reply);
            const auto warm = timedGetAppState(app, false);
            if (!cold || !warm) return 1;
            s.cold.push_back(*cold);
            s.warm.push_back(*warm);
            s.elements = reply["result"]["snapshot"].value("elementCount", 0);
            // The screenshot: warm with and without it, and the anchor, a
            // different one first at each turn.
            for (int turn = 0; turn < screenshotTurns; ++turn) {
                for (int step = 0; step < 3; ++step) {
                    switch ((step + turn + round) % 3) {
                    case 0: {
                        json shot;
                        const auto withScreenshot = timedGetAppState(app, true, &shot);
                        if (!withScreenshot) return 1;
                        s.warmWithScreenshot.push_back(*withScreenshot);
                        screenshotsTaken.push_back(app);
                        const json& png = shot["result"]["screenshot"];
                        const json& window = shot["result"]["snapshot"]["window"];
                        if (png.is_object()) {
                            s.screenshot = std::to_string(window.value("width", 0)) + " x " +
                                           std::to_string(window.value("height", 0)) + " window, PNG " +
                                           std::to_string(png.value("width", 0)) + " x " +
                                           std::to_string(png.value("height", 0)) + ", " +
                                           std::to_string(png["data"].get<std::string>().size()) +
                                           " Base64 characters";
                        }
                        break;
                    }
                    case 1: {
                        const auto without = timedGetAppState(app, false);
                        if (!without) return 1;
                        s.warmWithout.push_back(*without);
                        break;
                    }
                    case 2: {
                        const auto anchor = timedAnchor(display.get(), windows[app]);
                        if (!anchor) {
                            std::fprintf(stderr, "real_desktop_bench: cannot read the pixels of %s\n", app.c_str());
                            return 1;
                        }
                        s.anchor.push_back(anchor->milliseconds);
                        s.anchorImage = std::to_string(anchor->width) + " x " + std::to_string(anchor->height) +
                                        ", libpng PNG " + std::to_string(anchor->pngBytes) + " bytes";
                        break;
                    }
                    }
                }
            }
            const auto dump = references.measure("dump", app);
            const auto floor = references.measure("floor", app);
            if (!dump || !floor) return 1;
            s.dump.push_back(dump->first);
            s.objects = dump->second;
            s.floor.push_back(floor->first);
            s.floorObjects = floor->second;
        }
    }

    std::printf("medians of %d alternating rounds, milliseconds; load average %s before, %s after\n\n", rounds,
                loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-21s %9s %9s %9s %12s %12s %12s\n", "application", "cold", "warm", "floor", "pyatspi", "pyatspi/cold",
                "cold/floor");
    for (const std::string& app : applications) {
        const Samples& s = samples[app];
        const double cold = median(s.cold), warm = median(s.warm), floor = median(s.floor), dump = median(s.dump);
        std::printf("%-21s %9.1f %9.1f %9.1f %12.1f %11.2fx %11.2fx\n", app.c_str(), cold, warm, floor, dump,
                    dump / cold, cold / floor);
    }
    std::printf("\n");
    for (const std::string& app : applications) {
        const Samples& s = samples[app];
        std::printf("%s: %d elements rendered, %d objects in the pyatspi dump, %d in GetItems\n", app.c_str(),
                    s.elements, s.objects, s.floorObjects);
    }
    const Samples& pad = samples["mousepad"];
    std::printf("\nmousepad with its screenshot (%s): %.1f ms warm, %.1f ms without\n", pad.screenshot.c_str(),
                median(pad.warmWithScreenshot), median(pad.warmWithout));

    // The agent's phase records, matched to the requests in order.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its last record follows its last reply
    const std::vector<Phases> records = timingsPath().empty() ? std::vector<Phases>{} : phaseRecords(timingsPath());
    if (records.size() == screenshotsTaken.size()) {
        for (std::size_t i = 0; i < records.size(); ++i) samples[screenshotsTaken[i]].phases.push_back(records[i]);
    } else if (!timingsPath().empty()) {
        std::printf("\n(%zu phase records for %zu screenshots: phases left out)\n", records.size(),
                    screenshotsTaken.size());
    }
    std::printf("\nthe screenshot's added cost in getAppState (warm, with minus without, capture included) against\n"
                "the anchor (libpng level 1 + up filter + Base64 of the same window's pixels, encoding alone),\n"
                "medians of %zu samples each:\n",
                pad.warmWithScreenshot.size());
    std::printf("%-21s %9s %9s %9s %9s %9s\n", "application", "with", "without", "added", "anchor", "added/anchor");
    for (const std::string& app : applications) {
        const Samples& s = samples[app];
        const double with = median(s.warmWithScreenshot), without = median(s.warmWithout), anchor = median(s.anchor);
        std::printf("%-21s %9.2f %9.2f %9.2f %9.2f %11.2fx\n", app.c_str(), with, without, with - without, anchor,
                    (with - without) / anchor);
    }
    for (const std::string& app : applications) {
        const Samples& s = samples[app];
        std::printf("%s: %s; anchor %s\n", app.c_str(), s.screenshot.c_str(), s.anchorImage.c_str());
    }
    if (!samples[applications.front()].phases.empty()) {
        static constexpr std::array<const char*, quillonix::platform::ScreenshotTimings::phaseCount> names{
            "capture", "conversion", "encoding", "scanlines", "compression", "base64", "reply", "request"};
        std::printf("\nthe agent's screenshot phases (QUILLONIX_SCREENSHOT_TIMINGS), medians, ms; the conversion lies\n"
                    "inside the capture, the scanlines and the compression inside the encoding; reply: the line\n"
                    "written and sent; request: the whole request inside the agent\n");
        std::printf("%-21s", "application");
        for (const char* name : names) std::printf(" %11s", name);
        std::printf("\n");
        for (const std::string& app : applications) {
            const Samples& s = samples[app];
            std::printf("%-21s", app.c_str());
            for (std::size_t phase = 0; phase < names.size(); ++phase) {
                std::vector<double> values;
                for (const Phases& record : s.phases) values.push_back(record[phase]);
                std::printf(" %11.3f", median(values));
            }
            std::printf("\n");
        }
    }
    std::printf("\ncold: after %lld ms without a call, longer than the agent keeps a tree copy; warm: straight\n"
                "after, from the copy; floor: one GetItems answered by the application.\n",
                static_cast<long long>(copyExpired.count()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "real_desktop_bench: no DISPLAY; run it through bench/real-desktop-bench.sh\n");
        return 1;
    }
    // The agent's record of its screenshot phases, in a file of ours beside
    // its socket (the agent's standard error goes nowhere). Set before the
    // agent starts: it reads the switch once.
    char directory[] = "/tmp/qxtimings.XXXXXX";
    if (!std::getenv("QUILLONIX_SCREENSHOT_TIMINGS") && ::mkdtemp(directory)) {
        timingsPath() = std::string(directory) + "/screenshot-timings";
        ::setenv("QUILLONIX_SCREENSHOT_TIMINGS", timingsPath().c_str(), 1);
    } else if (const char* given = std::getenv("QUILLONIX_SCREENSHOT_TIMINGS"); given && given[0] == '/') {
        timingsPath() = given;
    }
    const int status = quillonix::bench::runAsSidecarWith(argc, argv, "real_desktop_bench", run);
    if (timingsPath().starts_with("/tmp/qxtimings.")) {
        std::remove(timingsPath().c_str());
        ::rmdir(timingsPath().substr(0, timingsPath().rfind('/')).c_str());
    }
    return status;
}
