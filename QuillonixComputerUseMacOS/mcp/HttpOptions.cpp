#include "mcp/HttpOptions.h"

#include "host/CommandLine.h"

#include <arpa/inet.h>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillonix::mcp {
namespace {

constexpr std::int64_t maximumSessionIdleSeconds = 24 * 60 * 60;

std::optional<std::int64_t> parseNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "HOST:PORT", "[V6]:PORT". The host is required: where the server listens
// is a decision the command line states, never a default that widens.
std::optional<std::pair<std::string, int>> parseListenAddress(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt;  // a bare IPv6 literal needs brackets
    }
    const std::optional<std::int64_t> number = parseNumber(port);
    if (host.empty() || !number || *number < 0 || *number > 65535) return std::nullopt;
    return std::make_pair(std::string(host), static_cast<int>(*number));
}

McpUsageFailure usage(const std::string& problem) {
    return McpUsageFailure{"quillonix-computer-use-mcp: " + problem + "\n" + mcpUsageMessage};
}

} // namespace

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr address{};
    const std::string text(host);
    if (::inet_pton(AF_INET, text.c_str(), &address) == 1) return (ntohl(address.s_addr) >> 24) == 127;
    return false;
}

bool isWildcardHost(std::string_view host) { return host == "0.0.0.0" || host == "::"; }

McpRunMode parseMcpCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return ServeStdio{};
    ServeHttp http;
    bool haveListen = false;
    bool haveToken = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag != "--http" && flag != "--token-file" && flag != "--session-idle-seconds") {
            return usage("unknown argument '" + flag + "'");
        }
        if (i + 1 >= arguments.size()) return usage(flag + " needs a value");
        const std::string& value = arguments[++i];
        if (flag == "--http") {
            const auto listen = parseListenAddress(value);
            if (!listen) return usage("--http needs HOST:PORT (an IPv6 address in brackets), not '" + value + "'");
            http.host = listen->first;
            http.port = listen->second;
            haveListen = true;
        } else if (flag == "--token-file") {
            if (value.empty()) return usage("--token-file needs a path");
            http.tokenFile = value;
            haveToken = true;
        } else {
            const std::optional<std::int64_t> seconds = parseNumber(value);
            if (!seconds || *seconds < 1 || *seconds > maximumSessionIdleSeconds) {
                return usage("--session-idle-seconds needs a whole number from 1 to 86400");
            }
            http.sessionIdleTimeout = std::chrono::seconds(*seconds);
        }
    }
    if (!haveListen) return usage("--token-file and --session-idle-seconds belong to --http");
    // Also on loopback: any local user can reach a TCP port, unlike the
    // agent's socket, whose peer is checked.
    if (!haveToken) {
        return usage(isLoopbackHost(http.host) ? "--http requires --token-file"
                                               : "--http on a non-loopback address requires --token-file");
    }
    return http;
}

std::variant<std::string, McpUsageFailure> readHttpTokenFile(const std::string& path) {
    // The checks and the read see one file: the read goes through this
    // descriptor's own link, so a file swapped in between is never read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return McpUsageFailure{"quillonix-computer-use-mcp: cannot open the token file"};
    struct stat info {};
    std::optional<McpUsageFailure> refusal;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        refusal = McpUsageFailure{"quillonix-computer-use-mcp: the token file is not a regular file"};
    } else if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        refusal = McpUsageFailure{
            "quillonix-computer-use-mcp: the token file must belong to this user and be readable by no one else "
            "(chmod 600)"};
    }
    std::optional<std::string> token;
    if (!refusal) token = readTokenFile("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (refusal) return *refusal;
    if (!token) {
        return McpUsageFailure{
            "quillonix-computer-use-mcp: the token file holds no token (empty, not UTF-8 or too large)"};
    }
    return std::move(*token);
}

} // namespace quillonix::mcp
