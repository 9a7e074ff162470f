#pragma once

#include "platform/Application.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillonix::platform {

// The application object of a process without a window system: the thread
// that calls run() becomes the main thread and executes posted work in order,
// delayed work when its time has come.
class MainRunLoop final : public Application {
public:
    MainRunLoop() = default;
    MainRunLoop(const MainRunLoop&) = delete;
    MainRunLoop& operator=(const MainRunLoop&) = delete;

    int run(ApplicationDelegate& delegate) override;
    void postToMain(std::function<void()> work) override;
    std::shared_ptr<DeferredTask> postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
    // Later calls, once termination has begun, do nothing.
    void terminate() override;

    bool isMainThread() const;

private:
    class Task;
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        std::shared_ptr<Task> task;
    };

    bool popReadyTimer(std::shared_ptr<Task>& task, std::chrono::steady_clock::time_point now);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<Timer> timers_;  // a heap ordered by (due, sequence)
    std::uint64_t nextSequence_ = 0;
    std::thread::id mainThread_;
    ApplicationDelegate* delegate_ = nullptr;
    bool terminating_ = false;
    bool finished_ = false;
};

} // namespace quillonix::platform
