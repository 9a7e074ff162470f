#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quillonix::platform {

// The callbacks an application object makes on its main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
    virtual void applicationWillTerminate() = 0;
};

// A deferred piece of main-thread work that can be cancelled from any thread.
class DeferredTask {
public:
    virtual ~DeferredTask() = default;
    // After cancel() returns the work will not start; it is safe to call
    // from any thread and more than once.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

// The application object: a main-thread run loop with a delegate.
class Application {
public:
    virtual ~Application() = default;

    // Runs the main loop on the calling thread (which becomes the main thread),
    // calls the delegate's applicationDidFinishLaunching first, and returns the
    // process exit status once terminate() has run.
    virtual int run(ApplicationDelegate& delegate) = 0;

    // Thread-safe: queues work for the main thread.
    virtual void postToMain(std::function<void()> work) = 0;

    // Thread-safe: queues work for the main thread after a delay.
    virtual std::shared_ptr<DeferredTask> postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    // Main thread only: calls applicationWillTerminate, then ends run().
    virtual void terminate() = 0;
};

} // namespace quillonix::platform
