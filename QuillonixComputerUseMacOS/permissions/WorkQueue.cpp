#include "permissions/WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quillonix {

// Shared with the worker threads, so a thread that outlives the queue object
// (the queue was destroyed from its own work) still has its state.
struct WorkQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> pending;
    std::vector<std::thread> workers;
    std::size_t idle = 0;
    bool stopping = false;

    static void workerLoop(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        while (true) {
            while (state->pending.empty() && !state->stopping) {
                ++state->idle;
                state->wake.wait(lock);
                --state->idle;
            }
            if (state->pending.empty()) {
                return;
            }
            std::function<void()> work = std::move(state->pending.front());
            state->pending.pop_front();
            lock.unlock();
            work();
            // Whatever the work captured goes now, outside the lock: it may
            // hold the last reference to this very queue.
            work = nullptr;
            lock.lock();
        }
    }
};

WorkQueue::WorkQueue(std::string label, Attribute attribute)
    : label_(std::move(label)), attribute_(attribute), state_(std::make_shared<State>()) {}

WorkQueue::~WorkQueue() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        workers.swap(state_->workers);
    }
    state_->wake.notify_all();
    for (std::thread& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

void WorkQueue::async(std::function<void()> work) {
    std::lock_guard lock(state_->mutex);
    state_->pending.push_back(std::move(work));
    const bool needsThread = attribute_ == Attribute::serial ? state_->workers.empty()
                                                             : state_->pending.size() > state_->idle;
    if (needsThread) {
        state_->workers.emplace_back(&State::workerLoop, state_);
    } else {
        state_->wake.notify_one();
    }
}

PostWork WorkQueue::poster(std::shared_ptr<WorkQueue> queue) {
    return [queue = std::move(queue)](std::function<void()> work) { queue->async(std::move(work)); };
}

} // namespace quillonix
