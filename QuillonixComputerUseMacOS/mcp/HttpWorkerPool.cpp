#include "mcp/HttpWorkerPool.h"

namespace quillonix::mcp {
namespace {

thread_local bool refusingTask = false;

} // namespace

HttpWorkerPool::HttpWorkerPool(std::size_t threads, std::size_t maximumWaiting) : maximumWaiting_(maximumWaiting) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

HttpWorkerPool::~HttpWorkerPool() { shutdown(); }

bool HttpWorkerPool::currentTaskRefused() { return refusingTask; }

void HttpWorkerPool::enqueue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_ && waiting_.size() < maximumWaiting_) {
            waiting_.push_back(std::move(task));
            wake_.notify_one();
            return;
        }
    }
    refusingTask = true;
    task();
    refusingTask = false;
}

void HttpWorkerPool::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

void HttpWorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            task = std::move(waiting_.front());
            waiting_.pop_front();
        }
        task();
    }
}

} // namespace quillonix::mcp
