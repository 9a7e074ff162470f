#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace quillonix::mcp {

// The error codes JSON-RPC 2.0 reserves, as MCP uses them.
namespace jsonrpc {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
} // namespace jsonrpc

// Containers nested deeper than this make a message invalid instead of costing
// unbounded recursion wherever the value is walked later.
inline constexpr std::size_t maximumMessageNestingDepth = 128;

// A request: it has an id and wants exactly one response.
struct IncomingRequest {
    nlohmann::json id;      // a string or an integer
    std::string method;
    nlohmann::json params;  // an object or an array; null when absent
};

// A notification: no id, never answered.
struct IncomingNotification {
    std::string method;
};

// A response to a request of ours. We send none, so these are dropped.
struct IncomingResponse {};

// Anything else: answered with this error, under `id` (null when the message
// carried no usable id).
struct MalformedMessage {
    nlohmann::json id;
    int code = 0;
    std::string message;
};

using IncomingMessage = std::variant<IncomingRequest, IncomingNotification, IncomingResponse, MalformedMessage>;

// Classifies one line of input. Batches (arrays) are not part of the protocol
// revisions served here and count as invalid requests.
IncomingMessage classifyMessage(std::string_view line);

nlohmann::json resultResponse(const nlohmann::json& id, nlohmann::json result);
nlohmann::json errorResponse(const nlohmann::json& id, int code, const std::string& message);

// One message as a single line of compact UTF-8 without the line feed. Bytes
// that are not UTF-8 become U+FFFD rather than costing the client its answer.
std::string serializeMessage(const nlohmann::json& message);

// The same bytes appended to `out`, which may already hold what goes before
// (an event's field name) and whose memory may be reused. A screenshot's
// Base64 is copied in as it is rather than escaped a byte at a time.
void appendMessage(const nlohmann::json& message, std::string& out);

} // namespace quillonix::mcp
