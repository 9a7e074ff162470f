/*
 * Decides whether the window a snapshot describes has keyboard focus and raises an error when it
 * does not. targetWindowFocused compares window numbers and falls back on frame overlap;
 * requireTargetWindowFocused passes its answer, with the restore flag, to the core safety check
 * and turns a failure into a provider error.
 */
#include "actions/FocusRequirement.h"

#include "QuillonixComputerUseMacOSCore/KeyboardInputSafety.h"
#include "platform/Accessibility.h"
#include "platform/Platform.h"
#include "protocol/ProviderError.h"
#include "platform/AXElementReads.h"
#include "windows/WindowElementReads.h"
#include "windows/WindowSelection.h"

#include <algorithm>

namespace quillonix {

namespace {

constexpr double minimumOverlap = 0.75;

} // namespace

bool FocusRequirement::targetWindowFocused(platform::Platform& platform, const Snapshot& snapshot) {
    platform::Accessibility& accessibility = platform.accessibility();
    const std::optional<platform::AXElement> window =
        WindowSelection(platform).focusedSystemWindow(accessibility.createSystemWide(), snapshot.app);
    if (!window) {
        return false;
    }
    // A window of another number is another window, even one that covers
    // the target (a dialog over the window that opened it).
    if (const std::optional<std::uint32_t> number = WindowElementReads::windowNumber(accessibility, *window)) {
        return *number == snapshot.windowId;
    }
    const std::optional<platform::Rect> frame = AXElementReads::absoluteFrame(accessibility, *window);
    if (!frame) {
        return false;
    }
    const std::optional<platform::Rect> overlap = platform::intersection(*frame, snapshot.windowBounds);
    if (!overlap) {
        return false;
    }
    // Measuring against the smaller area lets a window lying wholly inside the other match. For an
    // 800 by 600 window and an 800 by 500 one the overlap must reach 300000: full cover gives
    // 400000 and passes, while a sideways shift of 300 leaves 250000 and fails.
    return overlap->area() >= minimumOverlap * std::min(frame->area(), snapshot.windowBounds.area());
}

void FocusRequirement::requireTargetWindowFocused(platform::Platform& platform, const Snapshot& snapshot,
                                                  bool restoreWindowRequested) {
    const auto failure = core::KeyboardInputSafety::syntheticInputFocusFailure(
        targetWindowFocused(platform, snapshot), restoreWindowRequested);
    if (failure) {
        throw ProviderError::coded("window_not_focused",
                                   core::KeyboardInputSafety::focusFailureMessage(*failure, snapshot.app.name));
    }
}

bool FocusRequirement::restoreWindowRequested(const JSONObject& params) {
    const auto found = params.find("restoreWindow");
    if (found == params.end()) {
        return false;
    }
    const bool* flag = found->second.boolean();
    // The pointer is null for a value that is not a boolean, so the string "true" or the number 1
    // counts as not requested.
    return flag != nullptr && *flag;
}

} // namespace quillonix
