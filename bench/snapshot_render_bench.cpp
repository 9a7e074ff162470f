// One snapshot walk of a 1,200-element window on the simulated desktop: time
// per render and accessibility calls per rendered element (the reader's cache
// is what keeps the second figure low).
#include "platform/simulated/DesktopDescription.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "snapshot/TreeRenderer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quillonix;
using platform::simulated::element;
using platform::simulated::ElementDescription;

constexpr int pid = 900;
// makeDesktop gives the window this number and BM_RenderWindow looks it up again; the result is
// dereferenced at once, so both must use the same value.
constexpr std::uint32_t windowNumber = 90;
const platform::Rect bounds = platform::makeRect(0, 25, 1440, 875);

// 109 sections of 11 rendered elements each, plus the window: 1,200 lines,
// with elided wrappers, summaries, links and secure-text probes on the way.
ElementDescription windowElement() {
    ElementDescription window = element("AXWindow").title("Benchmark");
    // Each section's eleven lines are the section itself, the heading, three buttons, the text
    // field, the link, the "Total" group, the paragraph, the check box and the password field: 109
    // * 11 + 1 for the window = 1,200. Adding or dropping an element here changes that total.
    for (int s = 0; s < 109; ++s) {
        const std::string n = std::to_string(s);
        // Sections stack 40 apart, so the last one (s = 108) starts at y 4320, far beyond the
        // window's own height of 875.
        ElementDescription section = element("AXGroup").description("Section " + n).at(0, s * 40.0, 1400, 40);
        section.child(element("AXHeading").title("Heading " + n).value("2")
                          .child(element("AXStaticText").value("Heading " + n)));
        // Left without title or description, unlike the section around it, so that it serves as a
        // wrapper and only its buttons count among the eleven.
        ElementDescription toolbar = element("AXGroup");
        for (int b = 0; b < 3; ++b) {
            toolbar.child(element("AXButton").title("Action " + std::to_string(b)).action("AXPress").at(b * 80.0, s * 40.0, 80, 20));
        }
        section.child(std::move(toolbar));
        section.child(element("AXTextField").description("Field " + n).value("text " + n)
                          .attribute("AXPlaceholderValue", "Type here"));
        section.child(element("AXLink").attribute("AXURL", platform::simulated::url("https://example.com/" + n))
                          .child(element("AXStaticText").value("Link " + n)));
        section.child(element("AXGroup").child(element("AXStaticText").value("Total " + n))
                          .child(element("AXStaticText").value("items")));
        section.child(element("AXStaticText").value("Paragraph " + n + " of the benchmark window"));
        section.child(element("AXCheckBox").title("Option " + n).value(platform::simulated::number(s % 2)));
        section.child(element("AXTextField").attribute("AXSubrole", "AXSecureTextField").description("Password")
                          .value("secret " + n));
        // The section is moved from, so all its children have to be attached before this.
        window.child(std::move(section));
    }
    return window;
}

std::shared_ptr<platform::simulated::SimulatedDesktop> makeDesktop() {
    using namespace platform::simulated;
    WindowDescription window;
    window.id = "bench";
    window.number = windowNumber;
    window.bounds = bounds;
    window.element = windowElement();
    ApplicationDescription application;
    application.name = "Bench";
    application.pid = pid;
    application.windows.push_back(std::move(window));
    DesktopDescription desktop;
    desktop.applications.push_back(std::move(application));
    return SimulatedDesktop::make(std::move(desktop));
}

void BM_RenderWindow(benchmark::State& state) {
    auto desktop = makeDesktop();
    const platform::AXElement window = *desktop->windowElement(windowNumber);
    std::size_t lines = 0;
    // Building the desktop and looking up the window stay out of the count; only calls made by the
    // renders below remain.
    desktop->resetCallCounts();
    for (auto _ : state) {
        // A new renderer per iteration makes each one a full render; the desktop is shared by all
        // of them.
        TreeRenderer renderer(*desktop, std::nullopt, state.range(0) != 0);
        renderer.render(window, 0, {});
        lines = renderer.lines().size();
        benchmark::DoNotOptimize(renderer.records().size());
    }
    // The count runs over all iterations, so it is averaged here, while the line count comes from
    // the last render alone. With 1,200 lines, 3,600 calls per render would give 3 per element.
    const double calls = static_cast<double>(desktop->totalCallCount()) / static_cast<double>(state.iterations());
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["calls_per_render"] = calls;
    state.counters["calls_per_element"] = calls / static_cast<double>(lines);
    // The rate is elements per second and the inversion turns it into seconds per element: 100
    // iterations of 1,200 lines in 0.6 s are 200,000 per second, shown as 5 microseconds.
    state.counters["time_per_element"] = benchmark::Counter(static_cast<double>(state.iterations() * lines),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// The argument becomes the renderer's third constructor parameter, false for 0 and true for 1.
BENCHMARK(BM_RenderWindow)->Arg(0)->Arg(1)->ArgName("browser")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
