#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillonix::mcp {

// cpp-httplib's queue of accepted connections, bounded: its own pool queues
// without end, so a flood of idle connections would hold descriptors and
// memory until the server dies. A connection past the bound is still handed
// to its task (which alone can close it), but on the accepting thread and
// marked as refused, so the task closes it without reading.
class HttpWorkerPool final : public httplib::TaskQueue {
public:
    HttpWorkerPool(std::size_t threads, std::size_t maximumWaiting);
    ~HttpWorkerPool() override;

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

    // Inside a task: whether its connection is to be closed unread.
    static bool currentTaskRefused();

private:
    void work();

    std::size_t maximumWaiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

} // namespace quillonix::mcp
