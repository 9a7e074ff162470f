#pragma once

#include <chrono>

namespace quillonix::platform {

// Sleep and time behind the platform, so that a simulated desktop can make the
// system's pauses (window recovery, click pauses, permission polls) instant.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleep(std::chrono::microseconds duration) = 0;
    // Monotonic time since an arbitrary origin.
    virtual std::chrono::nanoseconds now() = 0;
};

} // namespace quillonix::platform
