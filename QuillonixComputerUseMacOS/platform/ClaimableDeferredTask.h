#pragma once

#include "platform/Application.h"

#include <functional>
#include <mutex>

namespace quillonix::platform {

// Delayed work that a run loop claims on its main thread just before running
// it. Cancellation must win against a concurrent start: the state is decided
// under one lock, so after cancel() returns the work has either begun already
// or never will.
class ClaimableDeferredTask : public DeferredTask {
public:
    explicit ClaimableDeferredTask(std::function<void()> work) : work_(std::move(work)) {}

    void cancel() override {
        std::lock_guard lock(mutex_);
        if (state_ == State::pending) {
            state_ = State::cancelled;
            work_ = nullptr;
        }
    }

    bool isCancelled() const override {
        std::lock_guard lock(mutex_);
        return state_ == State::cancelled;
    }

    // Main thread: the work to run, or nothing when it was cancelled.
    std::function<void()> claim() {
        std::lock_guard lock(mutex_);
        if (state_ != State::pending) return nullptr;
        state_ = State::started;
        return std::move(work_);
    }

private:
    enum class State { pending, cancelled, started };
    mutable std::mutex mutex_;
    State state_ = State::pending;
    std::function<void()> work_;
};

} // namespace quillonix::platform
