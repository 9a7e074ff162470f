#pragma once

#include "mcp/McpServer.h"
#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "provider/Provider.h"

#include <memory>

namespace quillonix::testing {

// A provider on a fresh built-in demo desktop (simulated clock: no real
// waits) and an MCP server over it.
struct DemoProvider {
    platform::simulated::SimulatedPlatform platform{
        platform::simulated::SimulatedDesktop::make(platform::simulated::demoDesktop()),
        std::make_unique<platform::simulated::SimulatedClock>()};
    Provider provider{platform};
    mcp::McpServer server{[this](const std::string& method, const JSONObject& params) {
        return provider.handle(method, params);
    }};
};

} // namespace quillonix::testing
