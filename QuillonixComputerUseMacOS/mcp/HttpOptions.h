#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillonix::mcp {

inline constexpr const char* mcpUsageMessage =
    "usage: quillonix-computer-use-mcp (MCP on standard input and output)\n"
    "       quillonix-computer-use-mcp --http HOST:PORT --token-file PATH [--session-idle-seconds N]";

// How long a session may go without a request before another client may take
// the server: long enough for a model to think between steps, short enough
// that a crashed agent does not keep a desktop from the next one for long.
inline constexpr std::chrono::seconds defaultSessionIdleTimeout{300};

struct ServeStdio {
    bool operator==(const ServeStdio&) const = default;
};

struct ServeHttp {
    std::string host;  // as given, brackets of an IPv6 literal removed
    int port = 0;      // 0: the system picks one (announced on standard error)
    std::string tokenFile;
    std::chrono::seconds sessionIdleTimeout = defaultSessionIdleTimeout;
    bool operator==(const ServeHttp&) const = default;
};

struct McpUsageFailure {
    std::string message;
    bool operator==(const McpUsageFailure&) const = default;
};

using McpRunMode = std::variant<ServeStdio, ServeHttp, McpUsageFailure>;

// `arguments` excludes the program path. The token file is only named here;
// it is read once the mode is known (see readHttpTokenFile).
McpRunMode parseMcpCommandLine(const std::vector<std::string>& arguments);

// A name or literal that only this machine can reach: "localhost", 127.0.0.0/8, ::1.
bool isLoopbackHost(std::string_view host);
// "0.0.0.0" or "::": every interface.
bool isWildcardHost(std::string_view host);

// The token of the HTTP mode: as the agent reads its own (a regular file,
// valid UTF-8, trimmed, non-empty), and besides owned by this user and
// readable by no one else, since it is what stands between the network and
// the desktop. Answers the token or a message naming what is wrong.
std::variant<std::string, McpUsageFailure> readHttpTokenFile(const std::string& path);

} // namespace quillonix::mcp
