// Observing a LibreOffice Calc sheet, whose table says it has 2^31 cells,
// through the AT-SPI backend: the time of one whole read of the application
// and what each read costs LibreOffice in resident memory once the cells on
// screen have been made (by the reads that wait for it to come up): nothing.
//
//     build/bench/office_sheet_bench --benchmark_repetitions=5

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11Connection.h"
// The throw-away desktop the tests use; built into this benchmark as is.
#include "tests/linuxdesktop/ThrowawayDesktop.cpp"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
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
    std::string profile;
    int pid = -1;
    std::string failure;
};

std::size_t readTree(Accessibility& accessibility, const AXElement& app) {
    std::size_t count = 0;
    std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
        ++count;
        for (const char* attribute : {"AXRole", "AXTitle", "AXValue", "AXPosition", "AXSize"}) {
            benchmark::DoNotOptimize(accessibility.copyAttributeValue(element, attribute));
        }
        AXResult<AttributeValue> children = accessibility.copyAttributeValue(element, "AXChildren");
        if (!children.ok() || depth > 64) return;
        for (const AXElement& child : std::get<std::vector<AXElement>>(*children.value)) visit(child, depth + 1);
    };
    visit(app, 0);
    return count;
}

long residentKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The soffice.bin that runs with this benchmark's own profile: the launcher
// starts it as a process of its own, which the desktop does not stop.
int officePid(const std::string& profile) {
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (words.find("soffice.bin") != std::string::npos && words.find(profile) != std::string::npos) {
            found = std::stoi(name);
        }
    }
    return found;
}

BenchDesktop& desktop() {
    static BenchDesktop shared = [] {
        BenchDesktop made;
        made.desktop = std::make_unique<quillonix::testing::ThrowawayDesktop>();
        if (made.desktop->display().empty() || !made.desktop->startSessionBus()) {
            made.failure = "no throw-away desktop: " + made.desktop->failure();
            return made;
        }
        made.profile = "file:///tmp/quillonix-office-bench-" + std::to_string(::getpid());
        ::setenv("SAL_USE_VCLPLUGIN", "gtk3", 1);
        made.x11 = X11Connection::open(made.desktop->display());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", made.desktop->sessionBusAddress().c_str(), 1);
        quillonix::testing::waitUntil(
            [&] { return (made.accessibility = AtspiAccessibility::connect(made.x11)) != nullptr; }, 20s);
        // After the registry runs (connecting starts it), as on a desktop
        // session: LibreOffice registers only with one that answers then.
        // Through its launcher, which starts it again once it has made its
        // fresh profile.
        made.desktop->launchAccessible(
            {"soffice", "-env:UserInstallation=" + made.profile, "--norestore", "--nologo", "--calc"});
        quillonix::testing::waitUntil([&] { return (made.pid = officePid(made.profile)) > 0; }, 60s);
        if (!made.accessibility || made.pid <= 0) {
            made.failure = made.accessibility ? "LibreOffice did not start" : "no accessibility bus";
            return made;
        }
        const bool ready = quillonix::testing::waitUntil(
                                                                      [&] {
                                                                          // The first process ends once it has made the profile.
                                                                          made.pid = officePid(made.profile);
                                                                          made.accessibility->invalidate();
                                                                          return readTree(*made.accessibility,
                                                                                          made.accessibility->createApplication(made.pid)) > 100;
                                                                      },
                                                                      60s);
        if (!ready) {
            made.failure = "LibreOffice Calc started but its tree did not come up";
            return made;
        }
        std::this_thread::sleep_for(2s);
        return made;
    }();
    return shared;
}

void BM_CalcSheetObservation(benchmark::State& state) {
    BenchDesktop& bench = desktop();
    if (!bench.failure.empty()) {
        state.SkipWithError(bench.failure.c_str());
        return;
    }
    std::size_t elements = 0;
    const long before = residentKilobytes(bench.pid);
    for (auto _ : state) {
        bench.accessibility->invalidate();
        elements = readTree(*bench.accessibility, bench.accessibility->createApplication(bench.pid));
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["rss_kB_per_read"] =
        static_cast<double>(residentKilobytes(bench.pid) - before) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_CalcSheetObservation)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchDesktop& bench = desktop();
    bench.accessibility.reset();
    bench.x11.reset();
    if (bench.pid > 0) ::kill(bench.pid, SIGKILL);
    bench.desktop.reset();
    if (!bench.profile.empty()) std::filesystem::remove_all(bench.profile.substr(std::string("file://").size()));
    return 0;
}
