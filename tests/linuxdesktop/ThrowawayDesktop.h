#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillonix::testing {

// Xvfb on a free display with openbox managing it, and the applications a
// test starts there. Every process is killed by pid and reaped when the
// desktop goes, also when a test fails half way.
class ThrowawayDesktop {
public:
    ThrowawayDesktop();
    ~ThrowawayDesktop();
    ThrowawayDesktop(const ThrowawayDesktop&) = delete;
    ThrowawayDesktop& operator=(const ThrowawayDesktop&) = delete;

    // Empty when the desktop did not come up, with the reason in failure().
    const std::string& display() const { return display_; }
    const std::string& failure() const { return failure_; }

    // Starts a program on the display without the accessibility bridge and
    // without a session bus; answers its pid (-1 when it could not start).
    int launch(const std::vector<std::string>& arguments);
    // Ends one launched program now.
    void kill(int pid);

private:
    // The pipe for -displayfd is inherited: pipes are not close-on-exec.
    // Output goes to `log` in the desktop's directory, or nowhere.
    int spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
              const std::string& log = "");

    std::vector<int> pids_;  // in start order
    std::string display_;
    std::string failure_;
    std::string directory_;
};

// Polls `condition` every 20 ms until it holds or `timeout` has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace quillonix::testing
