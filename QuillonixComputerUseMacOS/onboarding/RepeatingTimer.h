#pragma once

#include "platform/Application.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quillonix {

// A timer on the main run loop that fires every `interval` until it is
// invalidated. Each tick schedules the next one, so a tick that runs long
// delays the following ticks instead of piling them up.
class RepeatingTimer {
public:
    static std::shared_ptr<RepeatingTimer> start(platform::Application& application,
                                                 std::chrono::milliseconds interval, std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Main thread. No tick starts after this returns.
    void invalidate();
    bool isValid() const { return valid_; }

private:
    RepeatingTimer(platform::Application& application, std::chrono::milliseconds interval,
                   std::function<void()> tick);
    void scheduleNext();

    platform::Application& application_;
    std::chrono::milliseconds interval_;
    std::function<void()> tick_;
    std::shared_ptr<platform::DeferredTask> pending_;
    bool valid_ = true;
    std::weak_ptr<RepeatingTimer> self_;
};

} // namespace quillonix
