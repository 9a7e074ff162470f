#include "host/PeerTrust.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "host/LineFramer.h"
#include "platform/Processes.h"

#include <climits>
#include <sys/socket.h>

namespace quillonix {

bool isTrustedBundleIdentifier(std::string_view bundleIdentifier, std::string_view hostBundleIdentifier) {
    if (bundleIdentifier == hostBundleIdentifier || bundleIdentifier == additionalTrustedBundleIdentifier) return true;
    const std::string developmentPrefix = std::string(hostBundleIdentifier) + ".dev.";
    return bundleIdentifier.substr(0, developmentPrefix.size()) == developmentPrefix;
}

std::optional<int> peerProcessId(int socketDescriptor) {
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    if (length != sizeof credentials) return std::nullopt;
    return credentials.pid;
}

PeerTrust::PeerTrust(platform::Processes& processes, RunningApplicationLookup runningApplication,
                     std::string hostBundleIdentifier)
    : processes_(processes),
      runningApplication_(std::move(runningApplication)),
      hostBundleIdentifier_(std::move(hostBundleIdentifier)) {}

std::optional<std::string> PeerTrust::processField(int pid, const std::string& field) const {
    const std::optional<platform::ProcessResult> result =
        processes_.run("/bin/ps", {"-p", std::to_string(pid), "-o", field});
    if (!result || result->exitStatus != 0) return std::nullopt;
    if (!isValidUTF8(result->standardOutput)) return std::nullopt;
    return result->standardOutput;
}

std::optional<int> PeerTrust::parentProcessId(int pid) const {
    const std::optional<std::string> field = processField(pid, "ppid=");
    if (!field) return std::nullopt;
    const std::string text = core::UnicodeText::trimmed(*field);
    if (text.empty()) return std::nullopt;

    std::size_t position = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        position = 1;
    }
    if (position == text.size()) return std::nullopt;
    long long value = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    if (value < 2) return std::nullopt;
    return static_cast<int>(value);
}

bool PeerTrust::isTrustedQuillonixApplication(int pid) const {
    const std::optional<platform::RunningApplication> application = runningApplication_(pid);
    if (!application || !application->bundleIdentifier) return false;
    return isTrustedBundleIdentifier(*application->bundleIdentifier, hostBundleIdentifier_);
}

bool PeerTrust::isAuthorizedPeer(std::optional<int> peerPid) const {
    if (!peerPid || *peerPid <= 0) return false;
    const std::optional<std::string> command = processField(*peerPid, "command=");
    if (!command) return false;
    if (command->find(ownerSidecarScriptPath) == std::string::npos) return false;
    if (isTrustedQuillonixApplication(*peerPid)) return true;
    const std::optional<int> parent = parentProcessId(*peerPid);
    return parent && isTrustedQuillonixApplication(*parent);
}

bool PeerTrust::isAuthorizedConnection(int socketDescriptor) const {
    return isAuthorizedPeer(peerProcessId(socketDescriptor));
}

} // namespace quillonix
