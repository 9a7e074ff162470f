/*
 * Decides whether the process behind a connected Unix-domain socket may own a session. The
 * connection check reads the peer's pid and user id from the kernel, drops foreign users, and
 * hands the pid to the peer check, which goes on from the command line to the application identity
 * of the process and then of its parent. Process facts come from the proc tree when a root is set
 * and from ps otherwise, and command text that is not valid UTF-8 counts as absent. Lookups report
 * failure as an empty optional, and a missing credential or command line ends in refusal.
 */
#include "host/PeerTrust.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "host/LineFramer.h"
#include "platform/LinuxApplicationIdentity.h"
#include "platform/PosixProcesses.h"

#include <climits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillonix {

namespace {

// The value of a decimal process id as ps prints it: optional sign, digits,
// nothing else, within 32 bits.
std::optional<int> parsedProcessId(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::size_t position = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        position = 1;
    }
    // A lone sign has no digits and is refused, not read as 0.
    if (position == text.size()) return std::nullopt;
    long long value = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the multiplication can never overflow a long long. INT_MAX
        // + 1 is let through because "-2147483648" has that magnitude; the check after the sign is
        // applied still refuses a positive 2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}

bool isDirectory(const std::string& path) {
    // stat follows symbolic links, which matters here because /proc/self is one.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool isTrustedBundleIdentifier(std::string_view bundleIdentifier, std::string_view hostBundleIdentifier) {
    if (bundleIdentifier == hostBundleIdentifier || bundleIdentifier == additionalTrustedBundleIdentifier) return true;
    // The closing dot is part of the prefix: for a host "a.b", "a.b.dev.x" matches and
    // "a.b.device" does not.
    const std::string developmentPrefix = std::string(hostBundleIdentifier) + ".dev.";
    return bundleIdentifier.substr(0, developmentPrefix.size()) == developmentPrefix;
}

std::optional<PeerCredentials> peerCredentials(int socketDescriptor) {
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    if (length != sizeof credentials) return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

PeerTrust::PeerTrust(platform::Processes& processes, RunningApplicationLookup runningApplication,
                     std::string hostBundleIdentifier, std::string procRoot)
    : processes_(&processes),
      runningApplication_(std::move(runningApplication)),
      hostBundleIdentifier_(std::move(hostBundleIdentifier)),
      procRoot_(std::move(procRoot)) {}

PeerTrust PeerTrust::forRealProcesses(std::string hostBundleIdentifier) {
    auto processes = std::make_unique<platform::PosixProcesses>();
    // Without /proc (a container or chroot that does not mount it) ps still
    // knows, by whatever means its system gives it.
    std::string procRoot = isDirectory("/proc/self") ? "/proc" : "";
    PeerTrust trust(*processes, platform::linuxApplicationIdentity, std::move(hostBundleIdentifier),
                    std::move(procRoot));
    // The constructor kept only a raw pointer. Handing over ownership, or moving the whole
    // PeerTrust later, does not change the object's address, so that pointer stays valid.
    trust.ownedProcesses_ = std::move(processes);
    return trust;
}

// Defaulted here because the header only forward-declares platform::Processes, and destroying the
// unique_ptr needs the complete type.
PeerTrust::PeerTrust(PeerTrust&&) noexcept = default;
PeerTrust::~PeerTrust() = default;

std::optional<std::string> PeerTrust::processField(int pid, const std::string& field) const {
    const std::optional<platform::ProcessResult> result =
        processes_->run("/bin/ps", {"-p", std::to_string(pid), "-o", field});
    if (!result || result->exitStatus != 0) return std::nullopt;
    if (!isValidUTF8(result->standardOutput)) return std::nullopt;
    return result->standardOutput;
}

std::optional<std::string> PeerTrust::commandLine(int pid) const {
    if (!usesProc()) return processField(pid, "command=");
    std::optional<std::string> line = platform::processCommandLine(pid, procRoot_);
    if (!line || !isValidUTF8(*line)) return std::nullopt;
    return line;
}

std::optional<int> PeerTrust::parentProcessId(int pid) const {
    std::optional<int> parent;
    if (usesProc()) {
        parent = platform::processParentId(pid, procRoot_);
    } else if (const std::optional<std::string> field = processField(pid, "ppid=")) {
        // ps pads the number and ends it with a line feed, which the strict parser would refuse; "
        // 812\n" is trimmed to "812" first.
        parent = parsedProcessId(core::UnicodeText::trimmed(*field));
    }
    // An orphaned process is usually adopted by pid 1, so that value says nothing about who
    // launched it.
    if (!parent || *parent < 2) return std::nullopt;
    return parent;
}

bool PeerTrust::isTrustedQuillonixApplication(int pid) const {
    const std::optional<platform::RunningApplication> application = runningApplication_(pid);
    if (!application || !application->bundleIdentifier) return false;
    return isTrustedBundleIdentifier(*application->bundleIdentifier, hostBundleIdentifier_);
}

bool PeerTrust::isAuthorizedPeer(std::optional<int> peerPid) const {
    if (!peerPid || *peerPid <= 0) return false;
    const std::optional<std::string> command = commandLine(*peerPid);
    if (!command) return false;
    if (command->find(ownerSidecarScriptPath) == std::string::npos) return false;
    if (isTrustedQuillonixApplication(*peerPid)) return true;
    // The parent is looked up only when the peer itself is not a trusted application.
    const std::optional<int> parent = parentProcessId(*peerPid);
    return parent && isTrustedQuillonixApplication(*parent);
}

bool PeerTrust::isAuthorizedConnection(int socketDescriptor) const {
    const std::optional<PeerCredentials> peer = peerCredentials(socketDescriptor);
    // Another user's process is never the owner, whatever it claims to be.
    if (!peer || peer->uid != ::geteuid()) return false;
    return isAuthorizedPeer(peer->pid);
}

} // namespace quillonix
