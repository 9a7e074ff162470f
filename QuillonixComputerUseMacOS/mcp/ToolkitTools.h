#pragma once

#include "mcp/ToolCatalog.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace quillonix::mcp {

// The tools of the methods added to the provider's table: launch_app, open,
// screenshot, find_elements, move_mouse, mouse_down, mouse_up, key_down,
// key_up. `targetProperties` are the shared "app" and window properties of
// the catalog.
void addToolkitTools(std::vector<ToolDefinition>& tools, const nlohmann::json& targetProperties);

} // namespace quillonix::mcp
