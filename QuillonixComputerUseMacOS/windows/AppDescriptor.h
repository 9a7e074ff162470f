#pragma once

#include "platform/Workspace.h"

#include <optional>
#include <string>

namespace quillonix {

// One running application as the agent addresses it.
struct AppDescriptor {
    std::string name;
    std::optional<std::string> bundleId;
    int pid = 0;
    // The platform's record of the application (read for isActive, used to
    // unhide and activate it).
    platform::RunningApplication app;
    bool operator==(const AppDescriptor&) const = default;
};

} // namespace quillonix
