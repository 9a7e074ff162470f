#pragma once

#include "platform/Geometry.h"
#include "windows/AppDescriptor.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace quillonix {

namespace platform { class Platform; }

// Brings an application and one of its windows forward, for windows that are
// hidden, minimised or behind others when the agent wants to see or click
// them. Best effort: nothing it does can fail the request.
class WindowRecovery {
public:
    // Lets the application redraw and the accessibility tree catch up.
    static constexpr std::chrono::milliseconds settlePause{400};

    explicit WindowRecovery(platform::Platform& platform);

    // Unhides and activates the application, reopens it by bundle identifier,
    // then un-minimises, raises, and focuses the window with `windowId` (or
    // whose frame matches `windowBounds`, or the focused one, or the first),
    // and always pauses for settlePause.
    void recoverWindow(const AppDescriptor& app, std::optional<std::uint32_t> windowId,
                       const std::optional<platform::Rect>& windowBounds);

private:
    platform::Platform& platform_;
};

} // namespace quillonix
