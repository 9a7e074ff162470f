#include "onboarding/RepeatingTimer.h"

namespace quillonix {

std::shared_ptr<RepeatingTimer> RepeatingTimer::start(platform::Application& application,
                                                      std::chrono::milliseconds interval,
                                                      std::function<void()> tick) {
    std::shared_ptr<RepeatingTimer> timer(new RepeatingTimer(application, interval, std::move(tick)));
    timer->self_ = timer;
    timer->scheduleNext();
    return timer;
}

RepeatingTimer::RepeatingTimer(platform::Application& application, std::chrono::milliseconds interval,
                               std::function<void()> tick)
    : application_(application), interval_(interval), tick_(std::move(tick)) {}

RepeatingTimer::~RepeatingTimer() {
    if (pending_) {
        pending_->cancel();
    }
}

void RepeatingTimer::invalidate() {
    valid_ = false;
    if (pending_) {
        pending_->cancel();
        pending_.reset();
    }
}

void RepeatingTimer::scheduleNext() {
    // The scheduled work holds the timer weakly: whoever owns the timer
    // decides how long it lives.
    pending_ = application_.postAfter(interval_, [weak = self_] {
        const auto timer = weak.lock();
        if (!timer || !timer->valid_) {
            return;
        }
        timer->scheduleNext();
        // The tick may invalidate or drop the timer; keep it alive until the
        // tick returns.
        const auto tick = timer->tick_;
        tick();
    });
}

} // namespace quillonix
