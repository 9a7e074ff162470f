#pragma once

#include "host/PermissionKind.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillonix {

inline constexpr const char* launchRefusalMessage =
    "Quillonix Computer Use provider must be launched by Quillonix in app-agent mode.";
inline constexpr const char* agentUsageMessage =
    "usage: quillonix-computer-use-macos --agent <socket-path> --token-file <token-path>";
inline constexpr const char* agentTokenFileMessage =
    "quillonix-computer-use-macos --agent requires a non-empty --token-file";
inline constexpr const char* permissionStatusFileUsageMessage =
    "usage: quillonix-computer-use-macos --permission-status-file <path>";

inline constexpr int launchRefusalExitStatus = 13;
inline constexpr int usageExitStatus = 2;

// What the command line asks for, decided by its first argument alone.
struct RefuseLaunch {
    bool operator==(const RefuseLaunch&) const = default;
};
struct UsageFailure {
    std::string message;
    bool operator==(const UsageFailure&) const = default;
};
struct RunAgent {
    std::string socketPath;
    std::string token;  // trimmed, never empty; never to be printed
    bool operator==(const RunAgent&) const = default;
};
struct RunPermissionOnboarding {
    std::optional<PermissionKind> initialPermission;
    bool operator==(const RunPermissionOnboarding&) const = default;
};
struct PrintPermissionStatus {
    bool operator==(const PrintPermissionStatus&) const = default;
};
struct WritePermissionStatus {
    std::string path;
    bool operator==(const WritePermissionStatus&) const = default;
};
using RunMode = std::variant<RefuseLaunch, UsageFailure, RunAgent, RunPermissionOnboarding, PrintPermissionStatus,
                             WritePermissionStatus>;

// `arguments` excludes the program path. Reads the token file of the agent mode.
RunMode parseCommandLine(const std::vector<std::string>& arguments);

// The token in the file: valid UTF-8, Unicode white space and line breaks
// trimmed from both ends; nothing when unreadable, not a regular file, not
// UTF-8, implausibly large, or empty after trimming.
std::optional<std::string> readTokenFile(const std::string& path);

} // namespace quillonix
