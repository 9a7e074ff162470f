#pragma once

#include <chrono>
#include <optional>

namespace quillonix::platform {

// The change notices applications send their accessibility clients (a
// value, a text, a child or a state changed), so that an observation made
// right after an action can wait until the application has settled.
class ApplicationActivity {
public:
    virtual ~ApplicationActivity() = default;
    // When the application with this pid last sent one, on the platform
    // clock's time line; nothing when it has sent none that we heard.
    virtual std::optional<std::chrono::nanoseconds> lastNotice(int pid) = 0;
    // When the document the application is loading began to load (a page
    // navigation); nothing when it is loading none.
    virtual std::optional<std::chrono::nanoseconds> loadingSince(int) { return std::nullopt; }
};

} // namespace quillonix::platform
