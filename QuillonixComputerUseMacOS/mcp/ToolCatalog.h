#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillonix::mcp {

// One MCP tool: a provider method under a name, schema and description meant
// for a model deciding what to call. Arguments pass to the provider unchanged,
// so the schema's property names are the provider's parameter names.
struct ToolDefinition {
    std::string name;
    std::string providerMethod;
    std::string title;
    std::string description;
    nlohmann::json inputSchema;
    bool readOnly = false;
    // Whether the tool may overwrite or remove what is there (typing over a
    // selection, pressing a button), rather than only moving the view.
    bool destructive = false;
};

// Every provider method but the handshake, in the provider's order.
const std::vector<ToolDefinition>& toolCatalog();

const ToolDefinition* findTool(std::string_view name);

// The tool as "tools/list" describes it.
nlohmann::json toolListing(const ToolDefinition& tool);

} // namespace quillonix::mcp
