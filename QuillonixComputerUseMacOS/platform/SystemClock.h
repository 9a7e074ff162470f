#pragma once

#include "platform/Clock.h"

namespace quillonix::platform {

// Real time: sleeping blocks the calling thread.
class SystemClock final : public Clock {
public:
    void sleep(std::chrono::microseconds duration) override;
    std::chrono::nanoseconds now() override;
};

} // namespace quillonix::platform
