// Reading a whole real application tree through the AT-SPI backend, side by
// side with a full-tree dump of the same attributes through pyatspi on the
// same throw-away desktop (bench/atspi_pyatspi_dump.py, median reported as
// "pyatspi_ms" and "times_faster").

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11Connection.h"
// The throw-away desktop the tests use; built into this benchmark as is.
#include "tests/linuxdesktop/ThrowawayDesktop.cpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace quillonix::platform;
using namespace quillonix::platform::linux_desktop;
using namespace std::chrono_literals;

struct BenchDesktop {
    std::unique_ptr<quillonix::testing::ThrowawayDesktop> desktop;
    std::shared_ptr<X11Connection> x11;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::map<std::string, int> pids;
    std::string failure;
};

const std::vector<std::string> readAttributes = {"AXRole", "AXTitle", "AXDescription", "AXEnabled", "AXFocused",
                                                 "AXSelected", "AXExpanded", "AXPosition", "AXSize", "AXValue"};

// Every element under the application, with the attributes above and the
// actions of each; answers how many elements there were.
std::size_t readTree(Accessibility& accessibility, const AXElement& app) {
    std::size_t count = 0;
    std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
        ++count;
        for (const std::string& attribute : readAttributes) {
            benchmark::DoNotOptimize(accessibility.copyAttributeValue(element, attribute));
        }
        benchmark::DoNotOptimize(accessibility.copyActionNames(element));
        AXResult<AttributeValue> children = accessibility.copyAttributeValue(element, "AXChildren");
        if (!children.ok() || depth > 64) return;
        for (const AXElement& child : std::get<std::vector<AXElement>>(*children.value)) visit(child, depth + 1);
    };
    visit(app, 0);
    return count;
}

BenchDesktop& desktop() {
    static BenchDesktop shared = [] {
        BenchDesktop made;
        made.desktop = std::make_unique<quillonix::testing::ThrowawayDesktop>();
        if (made.desktop->display().empty() || !made.desktop->startSessionBus()) {
            made.failure = "no throw-away desktop: " + made.desktop->failure();
            return made;
        }
        made.pids["gtk3-widget-factory"] = made.desktop->launchAccessible({"gtk3-widget-factory"});
        made.pids["mousepad"] = made.desktop->launchAccessible({"mousepad"});
        made.x11 = X11Connection::open(made.desktop->display());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", made.desktop->sessionBusAddress().c_str(), 1);
        quillonix::testing::waitUntil(
            [&] { return (made.accessibility = AtspiAccessibility::connect(made.x11)) != nullptr; }, 20s);
        if (!made.accessibility) {
            made.failure = "no accessibility bus";
            return made;
        }
        // Ready once each application shows a window with content.
        for (const auto& [name, pid] : made.pids) {
            const bool ready = quillonix::testing::waitUntil(
                [&] {
                    made.accessibility->invalidate();
                    return readTree(*made.accessibility, made.accessibility->createApplication(pid)) > 5;
                },
                30s);
            if (!ready) made.failure = name + " did not come up";
        }
        // Settle: late layout changes the tree for a moment after start.
        std::this_thread::sleep_for(1s);
        return made;
    }();
    return shared;
}

// The median of the pyatspi dump of the same application, in milliseconds.
std::optional<double> pyatspiMedian(const BenchDesktop& bench, const std::string& application) {
    const std::string script = std::filesystem::path(__FILE__).parent_path() / "atspi_pyatspi_dump.py";
    // Bounded: libatspi waits 25 s for each reply an application does not give.
    const std::string command = "timeout -s KILL 120 env DISPLAY=" + bench.desktop->display() +
                                " DBUS_SESSION_BUS_ADDRESS='" + bench.desktop->sessionBusAddress() +
                                "' /usr/bin/python3 '" + script + "' " + application + " 2>/dev/null";
    FILE* output = ::popen(command.c_str(), "r");
    if (!output) return std::nullopt;
    char line[256] = {};
    std::optional<double> median;
    while (std::fgets(line, sizeof line, output)) {
        double value = 0;
        if (std::sscanf(line, "median_ms %lf", &value) == 1) median = value;
    }
    ::pclose(output);
    return median;
}

void BM_AtspiWholeTree(benchmark::State& state, const std::string& application) {
    BenchDesktop& bench = desktop();
    if (!bench.failure.empty()) {
        state.SkipWithError(bench.failure.c_str());
        return;
    }
    const int pid = bench.pids.at(application);
    std::size_t elements = 0;
    for (auto _ : state) {
        bench.accessibility->invalidate();
        elements = readTree(*bench.accessibility, bench.accessibility->createApplication(pid));
    }
    state.counters["elements"] = static_cast<double>(elements);
    if (const std::optional<double> median = pyatspiMedian(bench, application)) {
        state.counters["pyatspi_ms"] = *median;
    }
}

BENCHMARK_CAPTURE(BM_AtspiWholeTree, gtk3_widget_factory, std::string("gtk3-widget-factory"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AtspiWholeTree, mousepad, std::string("mousepad"))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The desktop goes here, before static destruction, with everything it started.
    BenchDesktop& bench = desktop();
    bench.accessibility.reset();
    bench.x11.reset();
    bench.desktop.reset();
    return 0;
}
