#pragma once

#include "mcp/ToolCatalog.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillonix::mcp {

// What is wrong with a tool call's arguments, in the tool's own words, before
// the provider sees them: an argument the tool does not take (with the one
// it most likely meant), or one of the wrong JSON type ("68" for an integer).
// Nothing when each argument is one of the schema's properties and of its
// type; ranges and required arguments are the provider's to check.
std::optional<std::string> argumentProblem(const ToolDefinition& tool, const nlohmann::json& arguments);

// A provider message in the tools' words: "--restore-window" becomes
// restoreWindow, "set-value" the tool set_value.
std::string inToolWords(const std::string& message);

} // namespace quillonix::mcp
