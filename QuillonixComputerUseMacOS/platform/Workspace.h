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

// One entry of the desktop's application launcher: on Linux a desktop entry
// that the launcher shows.
struct LaunchableApplication {
    std::string id;    // the desktop entry's id without ".desktop"
    std::string name;  // as the launcher shows it
    // Its executable's name and window class, for refusing password managers.
    std::vector<std::string> otherIdentities = {};
    bool operator==(const LaunchableApplication&) const = default;
};

// What starting an application did.
struct LaunchOutcome {
    bool started = false;
    // The process started, when the desktop knows it (an application started
    // over D-Bus, or handed to a copy already running, has none of its own).
    std::optional<int> pid;
    std::string failure;  // why, when not started
    bool operator==(const LaunchOutcome&) const = default;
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

    // The launcher's applications, in its order. None on a desktop without
    // a launcher.
    virtual std::vector<LaunchableApplication> launchableApplications() { return {}; }
    // The application the desktop opens `uri` with by default (by the file's
    // type for a file URI, else by the scheme); nothing when none is set.
    virtual std::optional<LaunchableApplication> defaultHandler(const std::string& uri) {
        (void)uri;
        return std::nullopt;
    }
    // The content type of a local file by its name and contents, as the
    // desktop decides which application opens it; nothing when unknown.
    virtual std::optional<std::string> contentType(const std::string& fileUri) {
        (void)fileUri;
        return std::nullopt;
    }
    // Starts the launcher's application `id`, handing it `uri` when there is
    // one, as one argument: never through a shell.
    virtual LaunchOutcome launch(const std::string& id, const std::optional<std::string>& uri) {
        (void)id;
        (void)uri;
        return LaunchOutcome{false, std::nullopt, "this desktop cannot start applications"};
    }
};

} // namespace quillonix::platform
