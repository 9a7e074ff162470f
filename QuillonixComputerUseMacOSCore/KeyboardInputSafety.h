#pragma once

#include <optional>
#include <string>

namespace quillonix::core {

// Synthetic key events go to whichever window has keyboard focus, so they are
// only posted when the snapshot's window is the focused one. Whether it is
// focused is for the caller to find out on the desktop; this rule decides what
// a negative answer means for the client.
struct KeyboardInputSafety {
    enum class FocusFailure {
        targetNotFocused,
        // The window was to be brought forward while the snapshot was taken,
        // and still is not focused: retrying with restore would not help.
        targetNotFocusedAfterRestore,
    };

    // None when the target window is focused.
    static std::optional<FocusFailure> syntheticInputFocusFailure(bool targetWindowFocused,
                                                                  bool restoreWindowRequested);

    // The "window_not_focused" message for a failure; appName is the snapshot
    // application's name.
    static std::string focusFailureMessage(FocusFailure failure, const std::string& appName);
};

} // namespace quillonix::core
