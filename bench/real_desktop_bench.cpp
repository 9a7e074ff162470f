// "getAppState" over the socket against real applications on a real X11
// desktop, and the same with the window's screenshot. Run it on a desktop
// that shows gtk3-widget-factory and mousepad, as
// bench/real-desktop-bench.sh does (it also times pyatspi on the same
// applications for comparison).
#include "BenchAgentSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using quillonix::bench::roundTrip;
using quillonix::bench::sessionToken;

json ask(const std::string& method, const json& params) {
    const json request = {{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}};
    const auto reply = roundTrip(request.dump() + "\n");
    return reply ? json::parse(*reply, nullptr, false) : json();
}

void getAppState(benchmark::State& state, const std::string& app, bool screenshot) {
    const json params = {{"app", app}, {"noScreenshot", !screenshot}};
    json reply;
    for (auto _ : state) {
        reply = ask("getAppState", params);
        if (!reply.is_object() || reply.value("ok", false) != true) {
            state.SkipWithError(("getAppState failed: " + reply.dump()).c_str());
            return;
        }
    }
    const json& snapshot = reply["result"]["snapshot"];
    state.counters["elements"] = snapshot.value("elementCount", 0);
    state.counters["windowWidth"] = snapshot["window"].value("width", 0);
    state.counters["windowHeight"] = snapshot["window"].value("height", 0);
    if (screenshot && reply["result"]["screenshot"].is_object()) {
        state.counters["pngWidth"] = reply["result"]["screenshot"].value("width", 0);
        state.counters["pngBase64Bytes"] = static_cast<double>(reply["result"]["screenshot"]["data"].get<std::string>().size());
    }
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
// screenshot is of a full-screen window.
void fillScreen(std::uint32_t window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 2;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void prepare() {
    for (const char* app : {"gtk3-widget-factory", "mousepad"}) {
        if (!ready(app)) std::fprintf(stderr, "real_desktop_bench: %s never answered\n", app);
    }
    const json mousepad = ask("getAppState", {{"app", "mousepad"}, {"noScreenshot", true}});
    if (mousepad.value("ok", false)) fillScreen(mousepad["result"]["snapshot"]["window"].value("id", 0u));
}

void BM_GetAppStateWidgetFactory(benchmark::State& state) {
    static const bool once = (prepare(), true);
    (void)once;
    getAppState(state, "gtk3-widget-factory", false);
}
void BM_GetAppStateMousepad(benchmark::State& state) { getAppState(state, "mousepad", false); }
void BM_GetAppStateMousepadFullScreenWithScreenshot(benchmark::State& state) { getAppState(state, "mousepad", true); }

BENCHMARK(BM_GetAppStateWidgetFactory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_GetAppStateMousepad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_GetAppStateMousepadFullScreenWithScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "real_desktop_bench: no DISPLAY; run it through bench/real-desktop-bench.sh\n");
        return 1;
    }
    return quillonix::bench::runAsSidecar(argc, argv, "real_desktop_bench");
}
