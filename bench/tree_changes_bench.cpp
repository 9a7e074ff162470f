// Cost of the changes between two trees of 1,200 numbered lines, and of
// applying them: one line changed, an element inserted near the top (every
// later number shifted), and a tree replaced by another (the diff gives up
// at its bound).
#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using quillonix::core::TreeTextChanges;

namespace {

// Builds the numbered text; an insertAt of -1 matches no line and inserts nothing.
std::string tree(int lines, int insertAt, const std::string& word) {
    std::string text = "App=org.example.Bench (pid 1)\nWindow: \"Bench\", App: Bench.\n\n";
    int number = 0;
    for (int i = 0; i < lines; ++i) {
        // The number advances apart from i: with insertAt 10 the new item takes 10 and "Save 10"
        // moves to number 11, its label unchanged.
        if (i == insertAt) text += "\t\t" + std::to_string(number++) + " menu item Inserted\n";
        text += std::string(1 + i % 4, '\t') + std::to_string(number++) + " button " + word + " " + std::to_string(i) + "\n";
    }
    return text + "\nNo UI element is currently focused.";
}

void run(benchmark::State& state, const std::string& before, const std::string& after) {
    for (auto _ : state) {
        auto changes = TreeTextChanges::between(before, after);
        benchmark::DoNotOptimize(changes);
    }
    // Computed once more outside the timed loop, to count the changes and check that they rebuild
    // the second tree. When there is no result, the counter is left out and nothing is checked.
    const auto changes = TreeTextChanges::between(before, after);
    if (changes) {
        state.counters["changes"] = static_cast<double>(changes->size());
        if (TreeTextChanges::apply(before, *changes) != after) state.SkipWithError("the changes do not rebuild the tree");
    }
}

void OneLineChanged(benchmark::State& state) {
    std::string after = tree(1200, -1, "Save");
    after.replace(after.find(" 600\n"), 5, " 600 (pressed)\n");
    run(state, tree(1200, -1, "Save"), after);
}

void ElementInsertedNearTheTop(benchmark::State& state) { run(state, tree(1200, -1, "Save"), tree(1200, 10, "Save")); }

// Numbers and indentation stay equal, but the changed word makes all 1,200 button lines differ.
void EverythingReplaced(benchmark::State& state) { run(state, tree(1200, -1, "Save"), tree(1200, -1, "Open")); }

void ApplyOneInsertion(benchmark::State& state) {
    const std::string before = tree(1200, -1, "Save");
    // The changes are prepared before the loop, so only applying them is timed; this needs a pair
    // of trees for which between gives a result.
    const auto changes = *TreeTextChanges::between(before, tree(1200, 10, "Save"));
    for (auto _ : state) {
        auto rebuilt = TreeTextChanges::apply(before, changes);
        benchmark::DoNotOptimize(rebuilt);
    }
}

} // namespace

BENCHMARK(OneLineChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(ElementInsertedNearTheTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(EverythingReplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyOneInsertion)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
