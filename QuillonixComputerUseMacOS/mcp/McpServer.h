#pragma once

#include "mcp/ToolCall.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix::mcp {

inline constexpr std::string_view mcpServerName = "quillonix-computer-use-mcp";

// Newest first: the first is offered to a client that asks for one we do not know.
inline constexpr std::array<std::string_view, 4> supportedProtocolVersions{
    "2025-11-25",
    "2025-06-18",
    "2025-03-26",
    "2024-11-05",
};

// The MCP methods of one stdio session: "initialize", "ping", "tools/list" and
// "tools/call", over the provider's methods. Everything it answers is a
// JSON-RPC response; it never sends requests or notifications of its own.
class McpServer {
public:
    explicit McpServer(ProviderMethodRunner runProvider);

    // The response to one line of input, or nothing for notifications, responses
    // and blank lines.
    std::optional<nlohmann::json> handleLine(std::string_view line);

    // The response to a line longer than the reader keeps.
    static nlohmann::json oversizedLineResponse(std::size_t maximumLineBytes);

    // The revision agreed in "initialize", if it happened.
    const std::optional<std::string>& protocolVersion() const { return protocolVersion_; }

private:
    nlohmann::json handleRequest(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
    nlohmann::json initialize(const nlohmann::json& id, const nlohmann::json& params);
    nlohmann::json callTool(const nlohmann::json& id, const nlohmann::json& params);

    ProviderMethodRunner runProvider_;
    std::optional<std::string> protocolVersion_;
};

} // namespace quillonix::mcp
