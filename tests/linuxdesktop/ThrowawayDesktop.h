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

    // A private session bus for the programs started with launchAccessible;
    // false when it did not start. The accessibility bus, its launcher and
    // registry that it starts on demand are stopped with the desktop too.
    bool startSessionBus();
    const std::string& sessionBusAddress() const { return sessionBus_; }
    // Starts a program on the display with the accessibility bridge, on the
    // private session bus; answers its pid (-1 when it could not start).
    int launchAccessible(const std::vector<std::string>& arguments);

private:
    // The pipe for -displayfd is inherited: pipes are not close-on-exec.
    // Output goes to `log` in the desktop's directory, or nowhere.
    int spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
              const std::string& log = "");

    // The session bus and what it started: not our children (the bus forks
    // itself, and it hands what it starts to init), so found by the bus
    // address in their environment and stopped by pid.
    void stopSessionBus();

    std::vector<int> pids_;  // in start order
    std::string sessionBus_;
    int sessionBusPid_ = -1;
    std::size_t serverProcesses_ = 0;  // Xvfb and openbox, first in pids_
    std::string display_;
    std::string failure_;
    std::string directory_;
};

// Polls `condition` every 20 ms until it holds or `timeout` has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace quillonix::testing
