#pragma once

#include "mcp/ToolCatalog.h"
#include "protocol/JSONValue.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace quillonix::mcp {

// Runs one provider method with its parameters; raises ProviderError.
using ProviderMethodRunner = std::function<nlohmann::json(const std::string& method, const JSONObject& params)>;

// The tool's arguments (a JSON object) as the provider's parameter map.
JSONObject providerParams(const nlohmann::json& arguments);

// The parameters a tool call passes to the provider: its arguments, with
// "changesOnly" true unless the arguments ask for "fullTree".
JSONObject toolProviderParams(const nlohmann::json& arguments);

// Runs the tool and answers its MCP result; a failure of the provider, whatever
// it is, becomes a result with isError true, never a protocol error.
nlohmann::json callTool(const ToolDefinition& tool, const nlohmann::json& arguments,
                        const ProviderMethodRunner& runProvider);

} // namespace quillonix::mcp
