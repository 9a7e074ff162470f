/*
 * Answers the MCP methods of a session, one input line at a time. handleLine() has the line
 * classified, passes requests to handleRequest() and turns malformed messages into error
 * responses; what needs no answer yields nothing. Tool calls go through the tool catalog to the
 * provider runner given at construction. The only state that changes between lines is the protocol
 * version, set by initialize().
 */
#include "mcp/McpServer.h"

#include "mcp/JsonRpcMessages.h"
#include "mcp/ToolCatalog.h"
#include "protocol/ProgramConstants.h"

#include <algorithm>
#include <variant>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

constexpr const char* serverInstructions =
    "Operate the applications on this desktop through their accessibility trees. Start with list_apps, then "
    "get_app_state to see a window as numbered element lines (plus a screenshot), then act on elements by "
    "number with click, set_value, type_text and the other tools; every action answers with the window's new "
    "state and new numbers. Prefer set_value for filling fields. Coordinates are window points, not screenshot "
    "pixels. Password managers are never observed or operated, and password fields never show their text.";

// An empty line counts as blank, and so does the lone carriage return left by a CRLF line ending.
bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

json invalidParams(const json& id, const std::string& detail) {
    return errorResponse(id, jsonrpc::invalidParams, "Invalid params: " + detail);
}

} // namespace

McpServer::McpServer(ProviderMethodRunner runProvider) : runProvider_(std::move(runProvider)) {}

std::optional<json> McpServer::handleLine(std::string_view line) {
    if (isBlank(line)) return std::nullopt;
    IncomingMessage message = classifyMessage(line);
    if (auto* request = std::get_if<IncomingRequest>(&message)) {
        return handleRequest(request->id, request->method, request->params);
    }
    if (auto* malformed = std::get_if<MalformedMessage>(&message)) {
        return errorResponse(malformed->id, malformed->code, malformed->message);
    }
    // Notifications ("notifications/initialized", "notifications/cancelled", ...)
    // ask for nothing we keep, and responses answer requests we never send.
    return std::nullopt;
}

json McpServer::oversizedLineResponse(std::size_t maximumLineBytes) {
    // The id is null because the line was dropped without being parsed.
    return errorResponse(nullptr, jsonrpc::invalidRequest,
                         "Invalid Request: a message may be at most " + std::to_string(maximumLineBytes) + " bytes");
}

json McpServer::handleRequest(const json& id, const std::string& method, const json& params) {
    // Null stands for absent params. Arrays pass the message classifier, since JSON-RPC allows
    // them, but the methods here take named members only.
    if (!params.is_null() && !params.is_object()) return invalidParams(id, "\"params\" must be an object");
    if (method == "initialize") return initialize(id, params);
    if (method == "ping") return resultResponse(id, json::object());
    if (method == "tools/list") {
        // Twelve tools fit one page, so any cursor gets the whole list.
        json tools = json::array();
        for (const ToolDefinition& tool : toolCatalog()) tools.push_back(toolListing(tool));
        return resultResponse(id, {{"tools", std::move(tools)}});
    }
    if (method == "tools/call") return callTool(id, params);
    return errorResponse(id, jsonrpc::methodNotFound, "Method not found: " + method);
}

json McpServer::initialize(const json& id, const json& params) {
    // Absent params arrive as null, which has no members to search; the object test comes first
    // below, so the iterator is not dereferenced in that case.
    const auto requested = params.is_object() ? params.find("protocolVersion") : params.end();
    if (!params.is_object() || requested == params.end() || !requested->is_string()) {
        return invalidParams(id, "initialize needs \"protocolVersion\" as a string");
    }
    const std::string asked = requested->get<std::string>();
    const bool known = std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), asked) !=
                       supportedProtocolVersions.end();
    // A known version is echoed and an unknown one gets the newest: "2025-03-26" is answered with
    // itself, "2030-01-01" with "2025-11-25". A repeated initialize overwrites the earlier choice.
    protocolVersion_ = known ? asked : std::string(supportedProtocolVersions.front());
    json result = {
        {"protocolVersion", *protocolVersion_},
        {"capabilities", {{"tools", {{"listChanged", false}}}}},
        {"serverInfo",
         {{"name", mcpServerName}, {"title", "Quillonix Computer Use"}, {"version", providerVersion}}},
        {"instructions", serverInstructions},
    };
    return resultResponse(id, std::move(result));
}

json McpServer::callTool(const json& id, const json& params) {
    if (!params.is_object()) return invalidParams(id, "tools/call needs \"name\" as a string");
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        return invalidParams(id, "tools/call needs \"name\" as a string");
    }
    const ToolDefinition* tool = findTool(name->get_ref<const std::string&>());
    // The method itself exists, so a wrong tool name is reported as invalid params, not as an
    // unknown method.
    if (tool == nullptr) return errorResponse(id, jsonrpc::invalidParams, "Unknown tool: " + name->get<std::string>());
    // Missing and null arguments both become this empty object, so the tool code is handed an
    // object in every case.
    static const json noArguments = json::object();
    const json* arguments = &noArguments;
    if (const auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
        if (!given->is_object()) return invalidParams(id, "\"arguments\" must be an object");
        // Points into params, which the caller keeps alive until the call returns, so large
        // arguments are not copied.
        arguments = &*given;
    }
    // The namespace must be spelled out, because inside the class the plain name finds this member
    // function instead.
    return resultResponse(id, mcp::callTool(*tool, *arguments, runProvider_));
}

} // namespace quillonix::mcp
