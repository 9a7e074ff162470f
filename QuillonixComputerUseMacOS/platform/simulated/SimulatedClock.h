#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>

namespace quillonix::platform::simulated {

// Virtual time: sleeping returns at once and moves the clock forward, so the
// system's pauses cost nothing in tests while their lengths stay observable.
class SimulatedClock final : public Clock {
public:
    void sleep(std::chrono::microseconds duration) override;
    std::chrono::nanoseconds now() override;

    // Moves time forward without a sleep.
    void advance(std::chrono::nanoseconds duration);
    // Total time slept so far and how many sleeps made it.
    std::chrono::microseconds totalSlept() const;
    std::uint64_t sleepCount() const;

private:
    std::atomic<std::int64_t> nowNanoseconds_{0};
    std::atomic<std::int64_t> sleptMicroseconds_{0};
    std::atomic<std::uint64_t> sleeps_{0};
};

} // namespace quillonix::platform::simulated
