#pragma once

#include "protocol/JSONValue.h"
#include "snapshot/Snapshot.h"

namespace quillonix {

namespace platform { class Platform; }

// Synthetic keys go wherever keyboard focus is, so they are only sent when
// the snapshot's window is the one that has it.
struct FocusRequirement {
    // Whether the focused window of the focused application is the
    // snapshot's window: the same window number, or, when the number cannot
    // be read, a frame covering at least three quarters of the smaller of
    // the two windows.
    static bool targetWindowFocused(platform::Platform& platform, const Snapshot& snapshot);

    // Raises "window_not_focused" unless the target window is focused.
    static void requireTargetWindowFocused(platform::Platform& platform, const Snapshot& snapshot,
                                           bool restoreWindowRequested);

    // "restoreWindow" when it is a JSON boolean.
    static bool restoreWindowRequested(const JSONObject& params);
};

} // namespace quillonix
