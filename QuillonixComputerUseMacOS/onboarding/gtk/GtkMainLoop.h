#pragma once

#include "platform/Application.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace quillonix {

// The application object of the onboarding modes: GTK's main loop is the
// main run loop, so timers, delayed tasks and work posted from the status
// worker all run between the windows' own events. gtk_init must have run.
class GtkMainLoop final : public platform::Application {
public:
    GtkMainLoop() = default;
    GtkMainLoop(const GtkMainLoop&) = delete;
    GtkMainLoop& operator=(const GtkMainLoop&) = delete;

    int run(platform::ApplicationDelegate& delegate) override;
    // Thread-safe.
    void postToMain(std::function<void()> work) override;
    // Thread-safe; the returned task can be cancelled from any thread.
    std::shared_ptr<platform::DeferredTask> postAfter(std::chrono::milliseconds delay,
                                                      std::function<void()> work) override;
    // Main thread; later calls do nothing.
    void terminate() override;

private:
    platform::ApplicationDelegate* delegate_ = nullptr;
    bool terminating_ = false;
};

} // namespace quillonix
