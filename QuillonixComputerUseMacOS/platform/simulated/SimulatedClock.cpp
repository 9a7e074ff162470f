/*
 * Keeps virtual time in atomic counters: sleeping moves the clock at once without blocking, and
 * advance moves it without touching the sleep statistics.
 */
#include "platform/simulated/SimulatedClock.h"

namespace quillonix::platform::simulated {

void SimulatedClock::sleep(std::chrono::microseconds duration) {
    // Zero and negative sleeps are counted too, yet add nothing to the slept total or the time.
    sleeps_.fetch_add(1);
    if (duration.count() <= 0) {
        return;
    }
    sleptMicroseconds_.fetch_add(duration.count());
    nowNanoseconds_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
}

std::chrono::nanoseconds SimulatedClock::now() { return std::chrono::nanoseconds(nowNanoseconds_.load()); }

void SimulatedClock::advance(std::chrono::nanoseconds duration) {
    if (duration.count() > 0) {
        nowNanoseconds_.fetch_add(duration.count());
    }
}

std::chrono::microseconds SimulatedClock::totalSlept() const {
    return std::chrono::microseconds(sleptMicroseconds_.load());
}

std::uint64_t SimulatedClock::sleepCount() const { return sleeps_.load(); }

} // namespace quillonix::platform::simulated
