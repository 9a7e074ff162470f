#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform {

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// A snapshot of one running application as the workspace reports it.
struct RunningApplication {
    std::string localizedName;                 // may be empty
    std::optional<std::string> bundleIdentifier;
    int pid = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool isTerminated = false;
    bool isActive = false;
    bool isHidden = false;
    // Other names the desktop knows the application by, for refusing password
    // managers however they were started: on Linux its desktop entry, Flatpak
    // and Snap ids, executable names and window classes. Never shown.
    std::vector<std::string> otherIdentities = {};
    bool operator==(const RunningApplication&) const = default;
};

// Running applications and the workspace.
class Workspace {
public:
    virtual ~Workspace() = default;
    // In the platform's order.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual std::optional<RunningApplication> runningApplication(int pid) = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual bool unhide(int pid) = 0;
    // options: 1 brings all the application's windows forward.
    virtual bool activate(int pid, unsigned options) = 0;
    // Whether a process with this id is alive (kill(pid, 0) on a real system).
    virtual bool isProcessAlive(int pid) = 0;
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace quillonix::platform
