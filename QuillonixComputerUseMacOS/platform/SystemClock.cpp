/*
 * Implements the clock on the standard library: sleeps of zero or less return at once, and time
 * comes from the monotonic steady clock.
 */
#include "platform/SystemClock.h"

#include <thread>

namespace quillonix::platform {

void SystemClock::sleep(std::chrono::microseconds duration) {
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

std::chrono::nanoseconds SystemClock::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace quillonix::platform
