#pragma once

#include <chrono>
#include <functional>

namespace quillonix::core {

// A permission granted moments ago in System Settings can take a little while
// to become visible to this process. settle polls a probe until it answers
// true or the timeout has been slept away, so a fresh grant is not reported as
// missing.
struct PermissionTrustSettling {
    static constexpr int defaultTimeoutMs = 1500;
    static constexpr int defaultIntervalMs = 100;

    struct Outcome {
        bool settled = false; // the last probe answered true
        int attempts = 0;     // how many times the probe ran
        int waitedMs = 0;     // total milliseconds slept
        bool operator==(const Outcome&) const = default;
    };

    using Probe = std::function<bool()>;
    using SleepMs = std::function<void(std::chrono::milliseconds)>;

    // Runs the probe once, then sleeps intervalMs (the last sleep shortened so
    // the total never exceeds timeoutMs) and probes again until it answers true
    // or timeoutMs has been waited. With (1500, 100) the probe runs at most 16
    // times; with (2000, 100) at most 21.
    //
    // Callers pass timeoutMs >= 0 and intervalMs > 0. So that a bad value can
    // never spin forever, a negative timeout counts as 0 and an interval below
    // 1 ms counts as 1 ms.
    static Outcome settle(int timeoutMs, int intervalMs, const SleepMs& sleepMs, const Probe& probe);

    // The defaults: 1500 ms, 100 ms, a blocking sleep on the calling thread.
    static Outcome settle(const Probe& probe);

    // Blocks the calling thread for the given time.
    static void blockingSleep(std::chrono::milliseconds duration);
};

} // namespace quillonix::core
