#include "mcp/ToolCall.h"

#include "mcp/ToolArguments.h"
#include "mcp/ToolResults.h"
#include "protocol/ProviderError.h"

#include <exception>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;

// Depth is bounded when the message is parsed, so the recursion is too.
JSONValue providerValue(const json& value) {
    switch (value.type()) {
    case json::value_t::string:
        return JSONValue{value.get<std::string>()};
    case json::value_t::boolean:
        return JSONValue{value.get<bool>()};
    // Every number becomes a double, which is exact for integers up to 2^53, so the largest
    // windowId the catalog allows, 4294967295, arrives intact.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return JSONValue{value.get<double>()};
    case json::value_t::object:
        return JSONValue{providerParams(value)};
    case json::value_t::array: {
        JSONArray items;
        items.reserve(value.size());
        for (const json& item : value) items.push_back(providerValue(item));
        return JSONValue{std::move(items)};
    }
    case json::value_t::null:
    case json::value_t::binary:
    case json::value_t::discarded:
        return JSONValue{JSONNull{}};
    }
    return JSONValue{JSONNull{}};
}

} // namespace

JSONObject providerParams(const json& arguments) {
    JSONObject params;
    // Anything but an object, null included, counts as no arguments rather than an error.
    if (!arguments.is_object()) return params;
    for (const auto& [name, value] : arguments.items()) params.insert_or_assign(name, providerValue(value));
    return params;
}

JSONObject toolProviderParams(const json& arguments) {
    JSONObject params = providerParams(arguments);
    // A model reads an observation after every call: what changed since the
    // last one it got costs a fraction of the whole tree again.
    const auto fullTree = params.find("fullTree");
    const bool wholeTree = fullTree != params.end() && fullTree->second.boolean() && *fullTree->second.boolean();
    params.erase("fullTree");
    params.insert_or_assign("changesOnly", JSONValue{!wholeTree});
    return params;
}

json callTool(const ToolDefinition& tool, const json& arguments, const ProviderMethodRunner& runProvider) {
    // Refused in the tool's words before the provider reads a thing: its own
    // readers would call a mistyped or misspelt argument "missing".
    if (const std::optional<std::string> problem = argumentProblem(tool, arguments)) {
        // A failed call lets go of held keys and buttons, as the provider
        // does for its own failures.
        try {
            runProvider("releaseHeldInput", {});
        } catch (...) {
        }
        return toolErrorResult("invalid_argument", *problem);
    }
    try {
        return toolResult(runProvider(tool.providerMethod, toolProviderParams(arguments)));
    } catch (const ProviderError& error) {
        return toolErrorResult(error.code(), inToolWords(error.message()));
    } catch (const std::exception& error) {
        // The socket answers an uncoded failure the same way.
        return toolErrorResult("accessibility_error", error.what());
    } catch (...) {
        return toolErrorResult("accessibility_error", "unknown error");
    }
}

} // namespace quillonix::mcp
