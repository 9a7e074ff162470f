#pragma once

#include "mcp/ToolCall.h"

namespace quillonix {
class Provider;
}

namespace quillonix::mcp {

// The provider's methods as the MCP server runs them. Once the desktop's
// display server has gone away, every call fails with "accessibility_error",
// "the desktop's display server has gone away", as on the agent's socket,
// instead of answering from the absent values a dead desktop reads as (an
// "app_not_found" after the waits for an application to appear).
ProviderMethodRunner desktopAwareRunner(Provider& provider);

} // namespace quillonix::mcp
