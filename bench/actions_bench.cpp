// What each action method adds over the socket on a 1,200-element window,
// beyond the pauses its rules mandate: the desktop runs on simulated time, so
// the recovery, click and settle pauses cost nothing and what is measured is
// the agent's own work (the request's fresh observation, the action, and the
// post-action observation) plus the round trip. getAppState is the baseline:
// an action costs about two observations. Run for medians:
//   build/bench/actions_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "BenchAgentSession.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace quillonix::bench;
using nlohmann::json;

// Element 1 is the focused field, 2 a button, 3 a check box, 4 a scroll area
// offering page actions; the rows inside it make up the 1,200 elements.
std::string benchDesktopFile() {
    json rows = json::array();
    for (int row = 0; rows.size() * 3 < 1195; ++row) {
        const std::string r = std::to_string(row);
        rows.push_back({{"role", "AXRow"}, {"frame", {0, 40 + row * 24, 1180, 24}}, {"attributes", {{"AXSelected", false}}},
                        {"children",
                         {{{"role", "AXButton"}, {"title", "Open " + r}, {"frame", {4, 42 + row * 24, 60, 20}},
                           {"actions", {"AXPress"}}},
                          {{"role", "AXStaticText"}, {"value", "Message subject number " + r},
                           {"frame", {70, 42 + row * 24, 600, 20}}}}}});
    }
    const json window = {
        {"id", "bench.main"}, {"number", 1}, {"title", "Inbox"}, {"bounds", {0, 0, 1200, 900}},
        {"children",
         {{{"id", "bench.field"}, {"role", "AXTextField"}, {"description", "Search"}, {"value", ""},
           {"frame", {10, 8, 300, 24}}},
          {{"role", "AXButton"}, {"title", "Go"}, {"frame", {320, 8, 60, 24}}, {"actions", {"AXPress"}}},
          {{"role", "AXCheckBox"}, {"title", "Unread"}, {"value", 0}, {"frame", {400, 8, 80, 24}},
           {"actions", {"AXPress"}}},
          {{"role", "AXScrollArea"}, {"frame", {0, 40, 1200, 860}},
           {"scroll", {{"contentHeight", 30000}, {"contentWidth", 1200}}},
           {"actions", {"AXScrollDownByPage", "AXScrollUpByPage"}}, {"children", rows}}}}};
    const json desktop = {
        {"name", "actions bench"}, {"clock", "simulated"},
        {"applications",
         {{{"name", "Mail"}, {"bundleId", "com.example.mail"}, {"pid", 9001}, {"focusedElement", "bench.field"},
           {"windows", {window}}}}}};
    char path[] = "/tmp/qxactions.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    std::ofstream(path) << desktop.dump();
    return path;
}

void runMethod(benchmark::State& state, const std::string& method, json params) {
    params["app"] = "Mail";
    params["noScreenshot"] = true;
    const std::string line =
        json{{"id", 1}, {"method", method}, {"params", params}, {"token", sessionToken}}.dump() + "\n";
    for (auto _ : state) {
        const std::optional<std::string> reply = roundTrip(line);
        if (!reply || reply->find("\"ok\":true") == std::string::npos) {
            state.SkipWithError((method + " failed: " + reply.value_or("(no reply)")).c_str());
            break;
        }
    }
}

#define ACTION_BENCHMARK(name, method, params)                                          \
    void name(benchmark::State& state) { runMethod(state, method, json::parse(params)); } \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)

ACTION_BENCHMARK(BM_GetAppStateBaseline, "getAppState", "{}");
ACTION_BENCHMARK(BM_ClickPress, "click", R"({"elementIndex": 2})");
ACTION_BENCHMARK(BM_ClickCoordinates, "click", R"({"x": 440, "y": 20})");
ACTION_BENCHMARK(BM_PerformSecondaryAction, "performSecondaryAction", R"({"elementIndex": 4, "action": "scroll up"})");
ACTION_BENCHMARK(BM_SetValue, "setValue", R"({"elementIndex": 1, "value": "subject"})");
ACTION_BENCHMARK(BM_TypeText, "typeText", R"({"text": "x"})");
ACTION_BENCHMARK(BM_PressKey, "pressKey", R"({"key": "backspace"})");
ACTION_BENCHMARK(BM_HotkeySelectAll, "hotkey", R"({"key": "cmd+a"})");
ACTION_BENCHMARK(BM_PasteText, "pasteText", R"({"text": "y"})");
ACTION_BENCHMARK(BM_ScrollPage, "scroll", R"({"elementIndex": 4, "direction": "up"})");
ACTION_BENCHMARK(BM_ScrollWheel, "scroll", R"({"x": 600, "y": 400, "direction": "up", "pages": 0.5})");
ACTION_BENCHMARK(BM_Drag, "drag", R"({"fromX": 10, "fromY": 60, "toX": 400, "toY": 300})");

} // namespace

int main(int argc, char** argv) {
    if (!actsAsSidecar(argc, argv)) {
        return runAsSidecar(argc, argv, "actions_bench");  // executes itself again as the sidecar
    }
    const std::string desktop = benchDesktopFile();
    const int status = runAsSidecar(argc, argv, "actions_bench", desktop);
    std::remove(desktop.c_str());
    return status;
}
