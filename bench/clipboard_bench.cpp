// What guarding the user's selections costs a paste on a real X server:
// putting the user's clipboard (text and a 400 KiB image) back after a
// paste, with and without handing it to the clipboard keeper at once; and
// guarding PRIMARY around keys to a password field. Needs an X display:
//
//   scripts/throwaway-desktop.sh run -- build/bench/clipboard_bench

#include "BuildPaths.h"

#include "platform/linux/x11/X11ClipboardOwner.h"
#include "platform/linux/x11/X11ClipboardPrimaryGuard.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Pasteboard.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace quillonix::platform;
using namespace quillonix::platform::linux_desktop;

std::vector<std::uint8_t> bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

std::vector<PasteboardItem> usersClipboard() {
    std::vector<std::uint8_t> image(400 * 1024);
    for (std::size_t at = 0; at < image.size(); ++at) image[at] = static_cast<std::uint8_t>(at * 13 + at / 4096);
    return {PasteboardItem{{{pasteboardTypeString, bytes("the user's ✓")}, {"image/png", image}}}};
}

// One paste's clipboard work, the paste key aside: save, put the text,
// put back.
void putBack(benchmark::State& state, bool handOn) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    X11Pasteboard application("");
    application.writeItems(usersClipboard());
    X11Pasteboard agent("", QUILLONIX_CLIPBOARD_KEEPER_EXECUTABLE);
    for (auto _ : state) {
        const std::vector<PasteboardItem> saved = agent.items();
        agent.clearContents();
        agent.setString("pasted", pasteboardTypeString);
        agent.clearContents();
        agent.writeItems(saved);
        if (handOn) agent.keepContentsOutsideProcess();
    }
    // The last keeper lets go once someone copies.
    application.setString("done", pasteboardTypeString);
}

void BM_PutBackServedByTheAgent(benchmark::State& state) { putBack(state, false); }
BENCHMARK(BM_PutBackServedByTheAgent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PutBackAndHandToTheKeeper(benchmark::State& state) { putBack(state, true); }
BENCHMARK(BM_PutBackAndHandToTheKeeper)->Unit(benchmark::kMillisecond)->UseRealTime();

// Begin and end of the guard with text selected in another application:
// PRIMARY read and served by the agent.
void BM_PrimaryGuardAroundKeys(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    X11ClipboardOwner user(X11Connection::open(""), "PRIMARY");
    X11ClipboardPrimaryGuard guard("", std::chrono::milliseconds(0));
    for (auto _ : state) {
        state.PauseTiming();
        // The watch of the last turn ends first; the user's selection then
        // counts as made elsewhere.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        user.serve({{"UTF8_STRING", bytes("selected text")}});
        state.ResumeTiming();
        guard.begin(::getpid() + 1000000);
        guard.end();
    }
}
BENCHMARK(BM_PrimaryGuardAroundKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
