/*
 * Runs posted work on one thread: run() serves a queue of immediate work and a heap of timers,
 * both guarded by one mutex and filled through postToMain and postAfter, which signal a condition
 * variable. The delegate's callbacks and the work itself run with the mutex released, so they can
 * post more. terminate() sets the flag that ends the loop, and whatever is still waiting then is
 * dropped unrun.
 */
#include "platform/MainRunLoop.h"

#include "platform/ClaimableDeferredTask.h"

#include <algorithm>

namespace quillonix::platform {

class MainRunLoop::Task final : public ClaimableDeferredTask {
public:
    using ClaimableDeferredTask::ClaimableDeferredTask;
};

namespace {

// The standard heap functions keep the greatest element in front, so comparing by "later" puts the
// earliest timer there; of two due at the same moment, the lower sequence number, posted first,
// wins.
template <typename Timer>
bool laterThan(const Timer& a, const Timer& b) {
    if (a.due != b.due) return a.due > b.due;
    return a.sequence > b.sequence;
}

} // namespace

int MainRunLoop::run(ApplicationDelegate& delegate) {
    {
        std::lock_guard lock(mutex_);
        mainThread_ = std::this_thread::get_id();
        delegate_ = &delegate;
    }
    delegate.applicationDidFinishLaunching();

    std::unique_lock lock(mutex_);
    while (!finished_) {
        // Queued work goes before due timers, one piece per pass, so finished_ is tested between
        // pieces.
        if (!queue_.empty()) {
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        std::shared_ptr<Task> task;
        if (popReadyTimer(task, std::chrono::steady_clock::now())) {
            lock.unlock();
            // The mutex is free here, so a cancel may arrive after popReadyTimer's check; an empty
            // claim runs nothing.
            if (std::function<void()> work = task->claim()) work();
            task.reset();
            lock.lock();
            continue;
        }
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, timers_.front().due);
        }
    }
    queue_.clear();
    timers_.clear();
    delegate_ = nullptr;
    return 0;
}

bool MainRunLoop::popReadyTimer(std::shared_ptr<Task>& task, std::chrono::steady_clock::time_point now) {
    const auto order = [](const Timer& a, const Timer& b) { return laterThan(a, b); };
    while (!timers_.empty()) {
        if (timers_.front().task->isCancelled()) {
            std::pop_heap(timers_.begin(), timers_.end(), order);
            timers_.pop_back();
            continue;
        }
        if (timers_.front().due > now) return false;
        std::pop_heap(timers_.begin(), timers_.end(), order);
        task = std::move(timers_.back().task);
        timers_.pop_back();
        return true;
    }
    return false;
}

void MainRunLoop::postToMain(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

std::shared_ptr<DeferredTask> MainRunLoop::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    auto task = std::make_shared<Task>(std::move(work));
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            task->cancel();
            return task;
        }
        timers_.push_back(Timer{std::chrono::steady_clock::now() + delay, nextSequence_++, task});
        std::push_heap(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) { return laterThan(a, b); });
    }
    // The new timer may be due before the one the loop is sleeping towards, so wake it to choose
    // its deadline again.
    wake_.notify_one();
    return task;
}

void MainRunLoop::terminate() {
    ApplicationDelegate* delegate = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (terminating_) return;
        terminating_ = true;
        delegate = delegate_;
    }
    // Called unlocked and after terminating_ is set, so the delegate may call terminate() again
    // without recursing. Work is still accepted until finished_ is set below.
    if (delegate) delegate->applicationWillTerminate();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_one();
}

bool MainRunLoop::isMainThread() const {
    std::lock_guard lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

} // namespace quillonix::platform
