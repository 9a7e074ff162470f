#pragma once

#include "platform/Workspace.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix {

namespace platform { class Processes; }

// Only the host application's sidecar script may own a session; a packaged
// copy lives under ".../app.asar.unpacked/out/main/computer-sidecar.js".
inline constexpr std::string_view ownerSidecarScriptPath = "/out/main/computer-sidecar.js";
// Development builds of the host run inside a stock Electron.
inline constexpr std::string_view additionalTrustedBundleIdentifier = "com.github.Electron";

// The host's own identifier, a development build of it ("<host>.dev.<anything>"),
// or the stock Electron shell.
bool isTrustedBundleIdentifier(std::string_view bundleIdentifier, std::string_view hostBundleIdentifier);

// The process id at the other end of a connected Unix-domain socket.
std::optional<int> peerProcessId(int socketDescriptor);

// Decides whether the process at the other end of a connection is the host's
// sidecar: its command line names the sidecar script, and it or its parent
// (never a grandparent) is a trusted application.
class PeerTrust {
public:
    using RunningApplicationLookup = std::function<std::optional<platform::RunningApplication>(int pid)>;

    PeerTrust(platform::Processes& processes, RunningApplicationLookup runningApplication,
              std::string hostBundleIdentifier);

    // "/bin/ps -p PID -o FIELD": the whole output, untrimmed; nothing when ps
    // cannot run, fails, or prints something that is not UTF-8.
    std::optional<std::string> processField(int pid, const std::string& field) const;
    // Nothing for a missing or unparsable value and for 0 and 1.
    std::optional<int> parentProcessId(int pid) const;
    bool isTrustedQuillonixApplication(int pid) const;
    bool isAuthorizedPeer(std::optional<int> peerPid) const;
    bool isAuthorizedConnection(int socketDescriptor) const;

private:
    platform::Processes& processes_;
    RunningApplicationLookup runningApplication_;
    std::string hostBundleIdentifier_;
};

} // namespace quillonix
