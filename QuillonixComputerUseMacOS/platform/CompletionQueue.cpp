/*
 * Keeps delayed callbacks in a map ordered by due time, so the first entry is the next to run. One
 * thread sleeps until that entry is due, removes it and runs it unlocked. Destruction raises the
 * stop flag, joins the thread and only then empties the maps.
 */
#include "platform/CompletionQueue.h"

namespace quillonix::platform {

CompletionQueue::~CompletionQueue() {
    // Declared before the final lock: locals are destroyed in reverse order, so the mutex is free
    // again before these maps go.
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::function<void()>> dropped;
    std::map<std::uint64_t, std::function<void()>> abandoned;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Released outside the lock: a callback's captures may do anything when
    // they are destroyed.
    std::lock_guard lock(mutex_);
    dropped.swap(pending_);
    abandoned.swap(abandoned_);
}

void CompletionQueue::submit(std::chrono::milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        // The sequence number also keeps keys unique; without it, emplace would discard a second
        // callback due at the same instant.
        pending_.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, nextSequence_++), std::move(work));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { runLoop(); });
        }
    }
    // The new entry may be due sooner than the one being waited for, so the thread must look
    // again.
    wake_.notify_all();
}

void CompletionQueue::abandon(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    abandoned_.emplace(nextSequence_++, std::move(work));
}

void CompletionQueue::runLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = pending_.begin()->first.first;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        auto work = std::move(pending_.begin()->second);
        pending_.erase(pending_.begin());
        // A callback may call submit or abandon, which would deadlock if this thread still held
        // the mutex.
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

} // namespace quillonix::platform
