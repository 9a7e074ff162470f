// The simulated desktop's own costs: building the demo desktop, building a
// large desktop from its file, and reading every attribute of a window at
// the renderer's element budget.

#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quillonix::platform;
using namespace quillonix::platform::simulated;

void BM_BuildDemoDesktop(benchmark::State& state) {
    for (auto _ : state) {
        // demoDesktop() is called inside the loop, so each pass pays for the description as well
        // as for the desktop made from it.
        auto desktop = SimulatedDesktop::make(demoDesktop());
        benchmark::DoNotOptimize(desktop);
    }
}
BENCHMARK(BM_BuildDemoDesktop)->Unit(benchmark::kMicrosecond);

// A desktop file whose one window holds `count` elements: rows of a list,
// each a group with a title, a button and a text, like a long mail list.
std::string largeDesktopFile(int count) {
    std::string children;
    int made = 0;
    // Each row adds three elements and the loop ends at the first row that reaches the count, so
    // the total rounds up to a multiple of 3: 5000 gives 1667 rows with 5001 elements, 1200 gives
    // exactly 400 rows. The window and its list come on top.
    for (int row = 0; made < count; ++row) {
        if (!children.empty()) children += ",";
        const std::string r = std::to_string(row);
        // Rows are stacked 24 apart, so row 2 starts at 48. A long list runs far past the list's
        // own height of 860.
        children += R"({"id": "row)" + r + R"(", "role": "AXRow", "frame": [0, )" + std::to_string(row * 24) +
                    R"(, 800, 24], "attributes": {"AXSelected": false}, "children": [)" +
                    R"({"role": "AXButton", "title": "Open )" + r + R"(", "frame": [4, 2, 60, 20], "actions": ["AXPress"]},)" +
                    R"({"role": "AXStaticText", "value": "Message subject number )" + r + R"(", "frame": [70, 2, 600, 20]}]})";
        made += 3;
    }
    return R"({"name": "large", "applications": [{"name": "Mail", "bundleId": "com.example.mail", "pid": 9001,
        "windows": [{"id": "mail", "number": 1, "title": "Inbox", "bounds": [0, 0, 1200, 900],
        "children": [{"role": "AXList", "id": "list", "frame": [0, 40, 1200, 860], "children": [)" +
           children + "]}]}]}]}";
}

void BM_BuildFromFile5000Elements(benchmark::State& state) {
    const std::string text = largeDesktopFile(5000);
    for (auto _ : state) {
        auto description = parseDesktopDescription(text);
        // std::get throws if parsing yielded anything but a description, so a malformed file stops
        // the run. The move hands over the freshly parsed description without copying it.
        auto desktop = SimulatedDesktop::make(std::get<DesktopDescription>(std::move(description)));
        benchmark::DoNotOptimize(desktop);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuildFromFile5000Elements)->Unit(benchmark::kMillisecond);

// The same without the JSON: what a test that builds its desktop in C++ pays.
void BM_Build5000ElementsFromDescription(benchmark::State& state) {
    // Parsing happens once, before the timing. The loop reuses this description, so it must not be
    // moved from.
    const auto description = std::get<DesktopDescription>(parseDesktopDescription(largeDesktopFile(5000)));
    for (auto _ : state) {
        auto desktop = SimulatedDesktop::make(description);
        benchmark::DoNotOptimize(desktop);
    }
}
BENCHMARK(BM_Build5000ElementsFromDescription)->Unit(benchmark::kMillisecond);

void BM_ReadEveryAttributeOf1200ElementWindow(benchmark::State& state) {
    auto loaded = parseDesktopDescription(largeDesktopFile(1200));
    auto desktop = SimulatedDesktop::make(std::get<DesktopDescription>(std::move(loaded)));
    // The 1 is the window number written by largeDesktopFile; the two must agree, because the
    // result is dereferenced unchecked.
    const auto window = *desktop->windowElement(1);
    std::size_t elements = 0;
    std::size_t reads = 0;
    for (auto _ : state) {
        // An explicit stack walks the tree depth first, last child first. Only AXChildren adds to
        // it, so other attributes that refer to elements cannot lead the walk in circles.
        std::vector<AXElement> pending = {window};
        while (!pending.empty()) {
            const AXElement element = pending.back();
            pending.pop_back();
            ++elements;
            const auto names = desktop->copyAttributeNames(element);
            // If the names cannot be read, the element still counts but contributes no reads.
            for (const auto& name : names.value.value_or(std::vector<std::string>{})) {
                auto value = desktop->copyAttributeValue(element, name);
                ++reads;
                if (name == "AXChildren" && value.ok()) {
                    for (const auto& child : std::get<std::vector<AXElement>>(*value.value)) {
                        pending.push_back(child);
                    }
                }
                benchmark::DoNotOptimize(value);
            }
            // Action names are part of the measured time but not of the reads counter.
            benchmark::DoNotOptimize(desktop->copyActionNames(element));
        }
    }
    // Both totals grow over all passes, so they are divided by the iterations: ten walks of 1202
    // elements sum to 12020 and show as 1202.
    state.counters["elements"] = benchmark::Counter(static_cast<double>(elements) / state.iterations());
    state.counters["reads"] = benchmark::Counter(static_cast<double>(reads) / state.iterations());
    // The rate takes the undivided total, because the library itself divides it by the elapsed
    // time.
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEveryAttributeOf1200ElementWindow)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
