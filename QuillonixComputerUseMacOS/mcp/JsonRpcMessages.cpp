/*
 * Turns one line of text into a typed JSON-RPC message, and builds and serializes the answers.
 * classifyMessage() checks in a fixed order: syntax and depth, then the outer shape, the id, the
 * version, the method and the params. Errors found before the id is accepted carry a null id,
 * later ones carry the message's own.
 */
#include "mcp/JsonRpcMessages.h"

#include <optional>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

struct NestingTooDeep {};

std::optional<json> parseBounded(std::string_view line) {
    // The parser stops at a zero byte and would accept '{...}\0garbage'.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    // The parser reports the depth before entering a container, so the outermost one has depth 0.
    // With a limit of 128, depths 0 to 127 pass and the 129th level is refused.
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= maximumMessageNestingDepth) {
            // Returning false would only drop this value and let parsing go on; throwing stops at
            // once and keeps this case apart from a syntax error.
            throw NestingTooDeep{};
        }
        return true;
    };
    // The last argument turns off parse exceptions, so bad syntax comes back as a discarded value.
    json parsed = json::parse(line.begin(), line.end(), limitDepth, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Requests carry a string or an integer id; null, fractions and anything else
// are not ids.
bool isUsableId(const json& id) {
    // The test goes by how the number was written: 1 passes, while 1.0 is parsed as a float and
    // fails.
    return id.is_string() || id.is_number_integer();
}

MalformedMessage invalidRequest(json id, const std::string& detail) {
    return MalformedMessage{std::move(id), jsonrpc::invalidRequest, "Invalid Request: " + detail};
}

} // namespace

IncomingMessage classifyMessage(std::string_view line) {
    std::optional<json> parsed;
    try {
        parsed = parseBounded(line);
    } catch (const NestingTooDeep&) {
        return invalidRequest(nullptr, "nested deeper than " + std::to_string(maximumMessageNestingDepth) + " levels");
    }
    if (!parsed) return MalformedMessage{nullptr, jsonrpc::parseError, "Parse error: the line is not valid JSON"};
    if (parsed->is_array()) return invalidRequest(nullptr, "batches are not supported");
    if (!parsed->is_object()) return invalidRequest(nullptr, "a message must be a JSON object");

    const json& message = *parsed;
    const auto idMember = message.find("id");
    const bool hasId = idMember != message.end();
    if (hasId && !isUsableId(*idMember)) {
        return invalidRequest(nullptr, "\"id\" must be a string or an integer");
    }
    const json id = hasId ? *idMember : json(nullptr);

    const auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") return invalidRequest(id, "\"jsonrpc\" must be \"2.0\"");

    const auto method = message.find("method");
    if (method == message.end()) {
        const bool hasResult = message.contains("result");
        const bool hasError = message.contains("error");
        // A response has exactly one of the two members; with both, with neither or without an id,
        // the message is invalid.
        if (hasId && hasResult != hasError) return IncomingResponse{};
        return invalidRequest(id, "\"method\" is missing");
    }
    if (!method->is_string()) return invalidRequest(id, "\"method\" must be a string");

    json params = nullptr;
    if (const auto found = message.find("params"); found != message.end()) {
        if (!found->is_object() && !found->is_array()) {
            return invalidRequest(id, "\"params\" must be an object or an array");
        }
        params = *found;
    }
    // Checked last, so a message without an id that fails an earlier check is still answered with
    // an error.
    if (!hasId) return IncomingNotification{method->get<std::string>()};
    return IncomingRequest{id, method->get<std::string>(), std::move(params)};
}

json resultResponse(const json& id, json result) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json errorResponse(const json& id, int code, const std::string& message) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::string serializeMessage(const json& message) {
    // Line feeds inside strings are written as escapes, so the text stays on one line.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace quillonix::mcp
