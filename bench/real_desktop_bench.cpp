// "getAppState" of real applications on a real X11 desktop, over the socket,
// against two references read in turn with it on the same applications: a
// full-tree dump through pyatspi and the application's own answer to one
// bulk GetItems call (the floor: what any reader pays before reading
// anything else). The agent is timed twice per turn:
//  - cold: after a pause longer than the agent keeps a tree copy, so the
//    whole tree is read from the application;
//  - warm: straight afterwards, served from the copy;
// and once more on the full-screen mousepad window with its screenshot.
// Prints the medians and the ratios. Run it through
// bench/real-desktop-bench.sh, which starts the desktop and the applications.
//
//   real_desktop_bench REFERENCE_SCRIPT [ROUNDS]     (default 7 rounds)
#include "BenchAgentSession.h"
#include "PyatspiReference.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace {

using nlohmann::json;
using quillonix::bench::roundTrip;
using quillonix::bench::sessionToken;
using quillonix::bench::PyatspiReference;
using quillonix::bench::median;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Longer than the agent serves a tree copy (250 ms after the read ended, or
// as long again as the read took).
constexpr std::chrono::milliseconds copyExpired{800};

const std::vector<std::string> applications{"gtk3-widget-factory", "mousepad"};

json ask(const std::string& method, const json& params) {
    const json request = {{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}};
    const auto reply = roundTrip(request.dump() + "\n");
    return reply ? json::parse(*reply, nullptr, false) : json();
}

// One getAppState and how long it took; nothing when it failed.
std::optional<double> timedGetAppState(const std::string& app, bool screenshot, json* reply = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    json answer = ask("getAppState", {{"app", app}, {"noScreenshot", !screenshot}});
    const Milliseconds took = std::chrono::steady_clock::now() - start;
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

// Gives a window the size the slow figures were first taken at (most of a
// 1920 x 1080 screen), so that the tree has as many showing objects.
void enlarge(std::uint32_t window, unsigned width, unsigned height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XMoveResizeWindow(display, window, 0, 0, width, height);
    XSync(display, False);
    XCloseDisplay(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// The load average, printed with the figures: they mean little on a busy
// machine.
std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

struct Samples {
    std::vector<double> cold, warm, dump, floor, warmWithScreenshot;
    int elements = 0, objects = 0, floorObjects = 0;
    std::string screenshot;  // the PNG's size, for the screenshot line
};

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
            if (app == "mousepad") {
                json shot;
                const auto withScreenshot = timedGetAppState(app, true, &shot);
                if (!withScreenshot) return 1;
                s.warmWithScreenshot.push_back(*withScreenshot);
                const json& png = shot["result"]["screenshot"];
                const json& window = shot["result"]["snapshot"]["window"];
                if (png.is_object()) {
                    s.screenshot = std::to_string(window.value("width", 0)) + " x " +
                                   std::to_string(window.value("height", 0)) + " window, PNG " +
                                   std::to_string(png.value("width", 0)) + " x " +
                                   std::to_string(png.value("height", 0)) + ", " +
                                   std::to_string(png["data"].get<std::string>().size()) + " Base64 characters";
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
                median(pad.warmWithScreenshot), median(pad.warm));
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
    return quillonix::bench::runAsSidecarWith(argc, argv, "real_desktop_bench", run);
}
