// Time of one getAppState observation without screenshot on the demo
// desktop's largest window: permission check, window choice, tree walk, tree
// text and remembering the snapshot. Run with --benchmark_repetitions for a
// median:
//   build/bench/observation_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "protocol/ProgramConstants.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace quillonix;
using platform::simulated::DesktopDescription;

struct LargestWindow {
    int pid = 0;
    std::uint32_t number = 0;
    double area = 0;
};

// The biggest open window of an application the agent may observe.
LargestWindow largestWindow(const DesktopDescription& description) {
    // The area starts at 0 and the comparison below is strict, so a window without area is never
    // taken, and of two equally large windows the first stays. If nothing qualifies, pid and
    // number remain 0.
    LargestWindow largest;
    for (const auto& application : description.applications) {
        // An application without a bundle ID passes, since it has nothing to hold against the
        // block list.
        if (application.bundleId && isBlockedBundleId(*application.bundleId)) continue;
        for (const auto& window : application.windows) {
            const double area = window.bounds.width() * window.bounds.height();
            if (window.open && area > largest.area) largest = {application.pid, window.number, area};
        }
    }
    return largest;
}

void BM_GetAppStateWithoutScreenshot(benchmark::State& state) {
    const DesktopDescription description = platform::simulated::demoDesktop();
    const LargestWindow target = largestWindow(description);
    // The raw pointer stays usable after the platform takes ownership, so the store can be built
    // on the same clock. The platform is declared before the store and the observer and is
    // therefore destroyed after them; keep that order.
    auto* clock = new platform::simulated::SimulatedClock;
    platform::simulated::SimulatedPlatform platform(platform::simulated::SimulatedDesktop::make(description),
                                                    std::unique_ptr<platform::Clock>(clock));
    SnapshotStore store(*clock);
    AppStateObserver observer(platform, store);
    // A pid such as "pid:123" picks the very process largestWindow chose, even if two applications
    // share a name.
    const JSONObject params = {
        {"app", JSONValue{"pid:" + std::to_string(target.pid)}},
        {"windowId", JSONValue{static_cast<double>(target.number)}},
        {"noScreenshot", JSONValue{true}},
    };
    std::size_t lines = 0;
    for (auto _ : state) {
        nlohmann::json result = observer.getAppState(params);
        // Reading the count also checks the result: without it, get throws on the null value, so
        // failed observations are not timed as good ones.
        lines = result["snapshot"]["elementCount"].get<std::size_t>();
        benchmark::DoNotOptimize(result);
    }
    state.counters["elements"] = static_cast<double>(lines);
}
BENCHMARK(BM_GetAppStateWithoutScreenshot)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
