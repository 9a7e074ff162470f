// Cost of rendering one snapshot line from a prepared node, over a table of
// varied nodes (ASCII and non-ASCII, links, actions, rows, placeholders).
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using quillonix::core::SnapshotRenderHeuristics;
using quillonix::core::SnapshotRenderNode;

namespace {

// Times how long SnapshotRenderHeuristics::line takes to turn one node into a line of text. A
// table of 1,000 nodes is built before timing starts and cycles through eight shapes, which gives
// each shape 125 nodes. The timed loop renders the whole table on every iteration, passing the
// table position as the first argument. The ASCII and non-ASCII runs share all of this and differ
// only in the word placed in the texts.
std::vector<SnapshotRenderNode> nodeTable(bool nonAscii) {
    // The non-ASCII word is UTF-8, 10 characters in 16 bytes against 8 bytes for the ASCII one, so
    // the two runs differ in text length as well as in character handling.
    const std::string word = nonAscii ? "D\xC3\xA9j\xC3\xA0 vu \xE6\x96\x87\xE6\x9B\xB8" : "Document";
    std::vector<SnapshotRenderNode> nodes;
    for (int i = 0; i < 1000; ++i) {
        SnapshotRenderNode node;
        const std::string n = std::to_string(i);
        switch (i % 8) {
        case 0:
            node.role = "AXButton";
            node.roleDescription = "button";
            node.title = word + " " + n;
            node.rawActions = {"AXPress", "AXShowMenu"};
            break;
        case 1:
            node.role = "AXTextField";
            node.roleDescription = "text field";
            node.label = "Search " + word;
            node.value = "query\n" + n;
            node.placeholder = "Search mail";
            node.traits = {"settable"};
            break;
        case 2:
            node.role = "AXStaticText";
            node.roleDescription = "text";
            node.value = word + " paragraph " + n + " with some more words in it";
            break;
        case 3:
            node.role = "AXLink";
            node.roleDescription = "link";
            node.url = "https://example.com/docs/" + n;
            node.linkText = "[" + word + "] \\ " + n;
            break;
        case 4:
            node.role = "AXScrollArea";
            node.roleDescription = "scroll area";
            node.rawActions = {"AXScrollToVisible", "AXScrollLeftByPage", "AXScrollRightByPage",
                               "AXScrollUpByPage", "AXScrollDownByPage"};
            break;
        case 5:
            node.role = "AXRow";
            node.roleDescription = "row";
            node.rowSummary = word + " " + n + " 2024-01-01 12 KB";
            node.traits = {"selected"};
            break;
        case 6:
            node.role = "AXGroup";
            node.summary = "Total " + n + " items in " + word;
            break;
        case 7:
            node.role = "AXDisclosureTriangle";
            node.title = word;
            node.traits = {"expanded", "disabled"};
            node.rawActions = {"AXPress", "AXCustomAction"};
            break;
        }
        // A fresh node is declared on every pass, so fields a shape leaves unset keep their
        // defaults and moving it away here loses nothing.
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void renderLines(benchmark::State& state, bool nonAscii) {
    const std::vector<SnapshotRenderNode> nodes = nodeTable(nonAscii);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            std::string line = SnapshotRenderHeuristics::line(static_cast<int>(i), nodes[i]);
            bytes += line.size();
            // Marks the string as used, so the optimiser cannot discard work whose result
            // otherwise feeds only a byte count.
            benchmark::DoNotOptimize(line);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes.size()));
    // kIsRate divides the line count by the elapsed time and kInvert turns that over, giving
    // seconds per line: 1,000 lines in 0.5 ms come out as 5e-7, printed as 500n.
    state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.iterations() * nodes.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(bytes);
}

void BM_SnapshotLineAscii(benchmark::State& state) { renderLines(state, false); }
void BM_SnapshotLineNonAscii(benchmark::State& state) { renderLines(state, true); }

} // namespace

BENCHMARK(BM_SnapshotLineAscii);
BENCHMARK(BM_SnapshotLineNonAscii);
BENCHMARK_MAIN();
