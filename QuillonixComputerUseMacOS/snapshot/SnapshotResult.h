#pragma once

#include "snapshot/Snapshot.h"

#include <nlohmann/json.hpp>

namespace quillonix {

namespace platform { class Screens; }

// The "getAppState" result object of a snapshot (and the observation part of
// every action result): "snapshot", "screenshot" and "screenshotStatus".
// `screens` places the window on a screen.
nlohmann::json renderSnapshot(const Snapshot& snapshot, platform::Screens& screens);
// The same for a snapshot that is not needed afterwards: its screenshot text
// moves into the result instead of being copied.
nlohmann::json renderSnapshot(Snapshot&& snapshot, platform::Screens& screens);

} // namespace quillonix
