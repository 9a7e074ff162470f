#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillonix::platform {

// The desktop's display server can go away under a running agent. A backend
// that loses its connection reports it here, from whatever thread noticed,
// and carries on answering with absent values; the host ends the agent.
// One per process, like the display server's own error hooks.
class DesktopConnectionLoss {
public:
    // Called once, on the reporting thread, with the first report's text.
    static void setHandler(std::function<void(const std::string& description)> handler);
    // Thread-safe; only the first report reaches the handler.
    static void report(const std::string& description);
    static bool happened();
    // For tests that report a loss in a process that goes on.
    static void resetForTesting();
};

} // namespace quillonix::platform
