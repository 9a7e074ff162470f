#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionDragAssistantGeometry.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quillonix {

namespace platform { class Platform; class Screens; }

// Reads what the drag assistant's geometry needs from the platform.
struct SystemSettingsWindowLocator {
    // The records of a window list as far as each can be read; nothing when
    // the answer is not an array.
    static std::optional<std::vector<core::WindowListEntry>> windowListEntries(
        const std::optional<nlohmann::json>& windowList);

    static std::vector<core::DragAssistantScreen> screens(platform::Screens& screens);
    static std::optional<core::GeometryRect> mainScreenVisibleFrame(platform::Screens& screens);

    // The on-screen window list (desktop elements excluded), front to back,
    // searched for the System Settings window.
    static std::optional<core::SystemSettingsWindowState> systemSettingsWindowState(platform::Platform& platform);
};

} // namespace quillonix
