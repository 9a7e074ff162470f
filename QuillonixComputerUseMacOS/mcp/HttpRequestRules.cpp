#include "mcp/HttpRequestRules.h"

#include "mcp/HttpOptions.h"

#include <algorithm>
#include <charconv>
#include <cctype>

namespace quillonix::mcp {
namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct ParsedOrigin {
    std::string host;
    int port = 0;
};

std::optional<ParsedOrigin> parseOrigin(std::string_view origin) {
    const std::string text = lowered(origin);
    int defaultPort = 0;
    std::string_view rest;
    if (text.rfind("http://", 0) == 0) {
        defaultPort = 80;
        rest = std::string_view(text).substr(7);
    } else if (text.rfind("https://", 0) == 0) {
        defaultPort = 443;
        rest = std::string_view(text).substr(8);
    } else {
        return std::nullopt;
    }
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
    ParsedOrigin parsed;
    std::string_view port;
    if (rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parsed.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else {
        const std::size_t colon = rest.find(':');
        parsed.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    if (parsed.host.empty()) return std::nullopt;
    parsed.port = defaultPort;
    if (!port.empty() || rest.find(':') != std::string_view::npos) {
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), parsed.port);
        if (port.empty() || error != std::errc() || end != port.data() + port.size()) return std::nullopt;
    }
    return parsed;
}

} // namespace

bool isOwnOrigin(std::string_view origin, const OwnAddress& own) {
    const std::optional<ParsedOrigin> parsed = parseOrigin(origin);
    if (!parsed || parsed->port != own.port) return false;
    const std::string listen = lowered(own.listenHost);
    if (parsed->host == listen && !isWildcardHost(listen)) return true;
    if (!own.localAddress.empty() && parsed->host == lowered(own.localAddress)) return true;
    // A server on loopback (or on every interface, loopback included) is its
    // own page under any loopback name.
    return (isLoopbackHost(listen) || isWildcardHost(listen)) && isLoopbackHost(parsed->host);
}

std::optional<std::string_view> bearerToken(std::string_view authorization) {
    authorization = trimmed(authorization);
    constexpr std::string_view scheme = "bearer ";
    if (authorization.size() <= scheme.size() || lowered(authorization.substr(0, scheme.size())) != scheme) {
        return std::nullopt;
    }
    std::string_view token = trimmed(authorization.substr(scheme.size()));
    if (token.empty()) return std::nullopt;
    return token;
}

std::optional<ReplyFormat> chooseReplyFormat(std::string_view accept) {
    bool json = false;
    bool events = false;
    std::size_t start = 0;
    const std::string text = lowered(accept);
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string_view range = std::string_view(text).substr(start, end - start);
        const std::size_t semicolon = range.find(';');
        const std::string_view parameters = semicolon == std::string_view::npos ? "" : range.substr(semicolon);
        range = trimmed(range.substr(0, semicolon));
        // "q=0" takes a type back.
        const bool refused = parameters.find("q=0") != std::string_view::npos &&
                             parameters.find_first_of("123456789", parameters.find("q=0")) == std::string_view::npos;
        if (!refused) {
            if (range == "application/json" || range == "application/*" || range == "*/*") json = true;
            if (range == "text/event-stream") events = true;
        }
        start = end + 1;
    }
    if (json) return ReplyFormat::json;
    if (events) return ReplyFormat::eventStream;
    // No Accept header at all: a plain client; JSON.
    if (trimmed(accept).empty()) return ReplyFormat::json;
    return std::nullopt;
}

} // namespace quillonix::mcp
