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

    // Whether waitForNotice blocks until a notice comes; one that cannot
    // leaves the pause to the caller.
    virtual bool canWaitForNotices() const { return false; }
    // Blocks until the application with this pid sends a notice later than
    // `after`, or until the platform clock reaches `until`; answers when the
    // latest such notice came, nothing when none did.
    virtual std::optional<std::chrono::nanoseconds> waitForNotice(int pid, std::chrono::nanoseconds after,
                                                                  std::chrono::nanoseconds) {
        const std::optional<std::chrono::nanoseconds> last = lastNotice(pid);
        if (last && *last > after) return last;
        return std::nullopt;
    }
};

} // namespace quillonix::platform
