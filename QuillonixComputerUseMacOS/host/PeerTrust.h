#pragma once

#include "platform/Workspace.h"

#include <functional>
#include <memory>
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

// The kernel's record of the process at the other end of a connected
// Unix-domain socket, taken when it connected.
struct PeerCredentials {
    int pid = 0;
    unsigned uid = 0;
};
std::optional<PeerCredentials> peerCredentials(int socketDescriptor);

// Decides whether the process at the other end of a connection is the host's
// sidecar: it runs as our user, its command line names the sidecar script,
// and it or its parent (never a grandparent) is a trusted application.
//
// Command lines and parents come from /proc where it is mounted (`procRoot`),
// else from "/bin/ps", with the same results either way.
class PeerTrust {
public:
    using RunningApplicationLookup = std::function<std::optional<platform::RunningApplication>(int pid)>;

    // `procRoot` empty: always ask ps.
    PeerTrust(platform::Processes& processes, RunningApplicationLookup runningApplication,
              std::string hostBundleIdentifier, std::string procRoot = {});
    // Real processes of this machine: /proc, /bin/ps when /proc is missing,
    // and the Linux application identity of a process.
    static PeerTrust forRealProcesses(std::string hostBundleIdentifier);

    PeerTrust(PeerTrust&&) noexcept;
    ~PeerTrust();

    // "/bin/ps -p PID -o FIELD": the whole output, untrimmed; nothing when ps
    // cannot run, fails, or prints something that is not UTF-8.
    std::optional<std::string> processField(int pid, const std::string& field) const;
    // The command line, its arguments separated by spaces.
    std::optional<std::string> commandLine(int pid) const;
    // Nothing for a missing or unparsable value and for 0 and 1.
    std::optional<int> parentProcessId(int pid) const;
    bool isTrustedQuillonixApplication(int pid) const;
    bool isAuthorizedPeer(std::optional<int> peerPid) const;
    bool isAuthorizedConnection(int socketDescriptor) const;

private:
    bool usesProc() const { return !procRoot_.empty(); }

    std::unique_ptr<platform::Processes> ownedProcesses_;
    platform::Processes* processes_;
    RunningApplicationLookup runningApplication_;
    std::string hostBundleIdentifier_;
    std::string procRoot_;
};

} // namespace quillonix
