#pragma once

#include <functional>

namespace quillonix {

// SIGTERM, SIGINT and SIGHUP end the agent the way "terminate" does, on the
// main thread, instead of killing it between two writes of a reply and
// leaving its socket file behind.
struct TerminationSignals {
    // Blocks the three signals in the calling thread and so in every thread
    // started from it later; call before any thread exists. Child processes
    // are started with an empty mask and are not affected.
    static void block();
    // Starts a thread that takes the blocked signals as they come and calls
    // `onSignal` with each.
    static void watch(std::function<void(int signal)> onSignal);
};

} // namespace quillonix
