#include "mcp/HttpWorkerPool.h"

namespace quillonix::mcp {
namespace {

thread_local bool refusingTask = false;

} // namespace

HttpWorkerPool::HttpWorkerPool(std::size_t threads, std::size_t maximumWaiting, std::chrono::milliseconds shutdownWait)
    : maximumWaiting_(maximumWaiting), shutdownWait_(shutdownWait) {
    state_->running = threads;
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([state = state_] { work(state); });
}

HttpWorkerPool::~HttpWorkerPool() { shutdown(); }

bool HttpWorkerPool::currentTaskRefused() { return refusingTask; }

void HttpWorkerPool::enqueue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->stopping && state_->waiting.size() < maximumWaiting_) {
            state_->waiting.push_back(std::move(task));
            state_->wake.notify_one();
            return;
        }
    }
    refusingTask = true;
    task();
    refusingTask = false;
}

void HttpWorkerPool::shutdown() {
    if (threads_.empty()) return;
    bool allFinished;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_all();
        allFinished = state_->finished.wait_for(lock, shutdownWait_, [this] { return state_->running == 0; });
    }
    for (std::thread& thread : threads_) {
        if (allFinished) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    threads_.clear();
}

void HttpWorkerPool::work(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->waiting.empty(); });
            if (state->waiting.empty()) {
                if (--state->running == 0) state->finished.notify_all();
                return;
            }
            task = std::move(state->waiting.front());
            state->waiting.pop_front();
        }
        task();
    }
}

} // namespace quillonix::mcp
