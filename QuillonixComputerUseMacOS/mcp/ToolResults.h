#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quillonix::mcp {

// A provider result as an MCP tool result. An observation (with or without an
// action record) becomes its tree text, then the remaining facts as compact
// JSON, then the screenshot as a PNG image; any other result is one text of
// compact JSON.
nlohmann::json toolResult(nlohmann::json providerResult);

// A provider error as a tool result the model can read and recover from.
nlohmann::json toolErrorResult(const std::string& code, const std::string& message);

} // namespace quillonix::mcp
