#pragma once

#include "platform/Geometry.h"
#include "snapshot/Snapshot.h"
#include "windows/WindowCandidate.h"

#include "QuillonixComputerUseMacOSCore/SyntheticMouseClickDelivery.h"

#include <optional>
#include <vector>

namespace quillonix {

namespace platform { class Platform; class WindowServer; }

using SyntheticClickRecipient = core::SyntheticMouseClickDelivery::Recipient;

// The target application's on-screen windows, listed on first use and then
// kept: one fence evaluation asks for them at most once, and only when a
// window lacks a window number. Listing the windows is the expensive part of
// the fence.
class OnDemandWindowCandidates {
public:
    OnDemandWindowCandidates(platform::WindowServer& windowServer, int pid) : windowServer_(windowServer), pid_(pid) {}

    const std::vector<WindowCandidate>& get();

private:
    platform::WindowServer& windowServer_;
    int pid_;
    std::optional<std::vector<WindowCandidate>> listed_;
};

// Who would receive a synthetic mouse event at `point` right now: the focused
// window if it is not the snapshot's, else the window under the point. None
// when neither can be told, or when no window is focused and the target is
// not the frontmost application.
std::optional<SyntheticClickRecipient> currentSyntheticClickRecipient(platform::Platform& platform,
                                                                      const Snapshot& snapshot, platform::Point point);

// The focused application and its focused window. A window without a window
// number is recognised only for the target, by a unique frame match among its
// on-screen windows.
std::optional<SyntheticClickRecipient> focusedSyntheticClickRecipient(platform::Platform& platform, int targetPID,
                                                                      OnDemandWindowCandidates& candidates);

// The application and window of the element under `point`, found by walking
// up from that element (at most 64 steps). Window numbers without
// "AXWindowNumber" are recognised as in focusedSyntheticClickRecipient.
std::optional<SyntheticClickRecipient> hitTestSyntheticClickRecipient(platform::Platform& platform,
                                                                      platform::Point point, int targetPID,
                                                                      OnDemandWindowCandidates& candidates);

} // namespace quillonix
