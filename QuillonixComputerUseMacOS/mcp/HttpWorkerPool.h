#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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
    HttpWorkerPool(std::size_t threads, std::size_t maximumWaiting,
                   std::chrono::milliseconds shutdownWait = std::chrono::seconds(5));
    ~HttpWorkerPool() override;

    void enqueue(std::function<void()> task) override;
    // Runs what is queued and waits for the workers, but at most the
    // shutdown wait: a worker stuck in a call on a desktop that has gone away
    // would otherwise keep the server from ever ending. Such a worker is left
    // to the process's end, with the state it needs kept alive.
    void shutdown() override;

    // Inside a task: whether its connection is to be closed unread.
    static bool currentTaskRefused();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable finished;
        std::deque<std::function<void()>> waiting;
        std::size_t running = 0;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<State>& state);

    std::size_t maximumWaiting_;
    std::chrono::milliseconds shutdownWait_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;
};

} // namespace quillonix::mcp
