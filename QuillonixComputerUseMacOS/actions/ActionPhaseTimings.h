#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quillonix {

// Where an action's time goes (the observation it acts on, the window
// brought forward with its pause, the action itself, the wait for the
// application to settle, the observation answered, the reply rendered),
// written as one line per action when the environment holds
// QUILLONIX_ACTION_TIMINGS=1 (on standard error) or =/a/path (appended to
// that file), for the benchmarks. Off, it reads no clock and changes no
// reply.
class ActionPhaseTimings {
public:
    // Whether the environment asked for the lines; read once.
    static bool enabled();

    // Records the phases of one action run on this thread; writes its line
    // when it ends. Does nothing when not `wanted` or when an action is
    // already being recorded on this thread.
    class Recording {
    public:
        explicit Recording(bool wanted = enabled());
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;

        // The line: "agent: action timings" and "phase=milliseconds" pairs
        // in the order the phases first ran, then "total=".
        std::string line() const;

    private:
        friend class ActionPhaseTimings;
        void add(const char* phase, std::chrono::nanoseconds took);

        bool active_ = false;
        std::chrono::steady_clock::time_point started_{};
        std::vector<std::pair<const char*, std::chrono::nanoseconds>> phases_;
    };

    // Adds the time from its construction to its end to the phase of the
    // action being recorded on this thread, if any. `phase` must outlive
    // the recording (a string literal).
    class Phase {
    public:
        explicit Phase(const char* phase);
        ~Phase();
        Phase(const Phase&) = delete;
        Phase& operator=(const Phase&) = delete;

    private:
        const char* phase_;
        Recording* recording_;
        std::chrono::steady_clock::time_point started_{};
    };
};

} // namespace quillonix
