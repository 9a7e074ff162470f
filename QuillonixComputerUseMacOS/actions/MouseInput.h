#pragma once

#include "actions/KeyMap.h"
#include "actions/MouseButton.h"
#include "platform/Geometry.h"
#include "snapshot/Snapshot.h"

#include "QuillonixComputerUseMacOSCore/ScrollWheelPaging.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quillonix {
namespace platform { class Platform; }
} // namespace quillonix

// Synthetic pointer input. Every function raises ProviderError.
namespace quillonix::Input {

// Lines a page scrolls by.
inline constexpr double linesPerPage = core::ScrollWheelPaging::linesPerPage;
// Intermediate positions of a drag.
inline constexpr int dragSteps = 10;
// A drag's pauses. Web pages drop nothing when the steps come at once: the
// browser starts its drag session on the first motion with the button held,
// needs a moment per motion to tell the page where the drag is over, and
// drops only where the page has answered that it takes the drop.
inline constexpr std::chrono::milliseconds dragPauseAfterPress{50};
inline constexpr std::chrono::milliseconds dragPauseBetweenSteps{30};
inline constexpr std::chrono::milliseconds dragPauseBeforeRelease{100};

// Clicks `count` times (1 to 3) at a global screen point, posted system-wide,
// fenced so that no press lands once the snapshot's window stops being the
// one that would receive it ("window_not_focused"). The modifiers travel as
// flags on the mouse events; their keys are not pressed.
void click(platform::Platform& platform, platform::Point point, MouseButton button, std::int64_t count,
           const std::vector<KeyModifier>& modifiers, const Snapshot& targetWindow);

// The wheel distance of `pages` pages: pages x 12 rounded half away from
// zero, at least 1; "pages is out of range" when it does not fit 32 bits.
std::int32_t scrollLines(double pages);

// One scroll-wheel event carrying the whole distance, at `point`, posted to
// the process. `direction` is "up", "down", "left" or "right".
void scroll(platform::Platform& platform, int pid, platform::Point point, const std::string& direction, double pages);

// A left-button drag posted to the process: move, press, ten drags, release,
// with the pauses above after the press, between the drags and before the
// release.
// When an event cannot be made after the press, the button is released where
// the pointer last was before the error is raised, so the target is not left
// with the button held down.
void drag(platform::Platform& platform, int pid, platform::Point from, platform::Point to);

} // namespace quillonix::Input
