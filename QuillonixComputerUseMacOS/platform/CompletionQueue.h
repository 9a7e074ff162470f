#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quillonix::platform {

// Runs callbacks on one background thread, each after its delay in real time
// and in due order (ties in submission order), the way a platform delivers
// asynchronous completions. The thread starts on first use. Destruction stops
// it and drops callbacks that are not yet due, without running them.
class CompletionQueue {
public:
    CompletionQueue() = default;
    ~CompletionQueue();
    CompletionQueue(const CompletionQueue&) = delete;
    CompletionQueue& operator=(const CompletionQueue&) = delete;

    void submit(std::chrono::milliseconds delay, std::function<void()> work);
    // Keeps a callback that will never run (released at destruction), the
    // way an abandoned platform request holds on to its handler.
    void abandon(std::function<void()> work);

private:
    void runLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::function<void()>> pending_;
    std::map<std::uint64_t, std::function<void()>> abandoned_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quillonix::platform
