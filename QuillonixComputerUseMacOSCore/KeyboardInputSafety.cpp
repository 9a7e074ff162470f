/*
 * Decides whether synthetic keyboard input may go ahead and words the refusal when the target
 * window lacks focus. syntheticInputFocusFailure gives nothing when input may proceed; otherwise
 * its result suits focusFailureMessage, which picks advice that fits what was tried.
 */
#include "QuillonixComputerUseMacOSCore/KeyboardInputSafety.h"

namespace quillonix::core {

std::optional<KeyboardInputSafety::FocusFailure> KeyboardInputSafety::syntheticInputFocusFailure(
    bool targetWindowFocused, bool restoreWindowRequested) {
    if (targetWindowFocused) {
        return std::nullopt;
    }
    // After a restore was already requested, advising --restore-window again would not help, so
    // that case is kept apart.
    return restoreWindowRequested ? FocusFailure::targetNotFocusedAfterRestore : FocusFailure::targetNotFocused;
}

std::string KeyboardInputSafety::focusFailureMessage(FocusFailure failure, const std::string& appName) {
    const std::string lead = "keyboard input requires the target " + appName + " window to be focused; ";
    switch (failure) {
    case FocusFailure::targetNotFocused:
        return lead + "retry with --restore-window or use set-value for editable elements";
    case FocusFailure::targetNotFocusedAfterRestore:
        return lead +
               "--restore-window was requested but the target is still not focused; bring it forward manually or "
               "check Accessibility permissions";
    }
    return lead;
}

} // namespace quillonix::core
