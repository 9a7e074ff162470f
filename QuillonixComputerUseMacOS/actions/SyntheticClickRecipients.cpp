/*
 * Works out which process and window a synthetic click would reach, as a pair of process id and
 * window number that can be compared with the snapshot's own. currentSyntheticClickRecipient asks
 * for the focused window first and goes on to the hit test at the point when the focus is on the
 * target, or cannot be told while the target is in front. Both lookups end in recipientOfWindow
 * and share one candidate list, which is filled when a window of the target has no number of its
 * own.
 */
#include "actions/SyntheticClickRecipients.h"

#include "platform/Accessibility.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/AXElementReads.h"
#include "windows/WindowCapture.h"
#include "windows/WindowElementReads.h"
#include "windows/WindowGeometry.h"

#include <algorithm>
#include <limits>

namespace quillonix {
namespace {

using platform::AXElement;

// Bounds the climb through parents, so a chain that loops back on itself still ends.
constexpr int maxWindowWalkSteps = 64;

// The hit test takes 32-bit coordinates; a point beyond their range (the
// agent may send any finite number) is held at the largest one rather than
// converted out of range.
float hitTestCoordinate(double value) {
    constexpr double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -limit, limit));
}

// An empty result means the owner is unknown, and both lookups then give up rather than assume the
// target.
std::optional<int> pidOf(platform::Accessibility& accessibility, const AXElement& element) {
    const platform::AXResult<int> pid = accessibility.getPid(element);
    if (!pid.ok()) return std::nullopt;
    return *pid.value;
}

// The recipient a window stands for: its own number when it has one;
// otherwise, for the target only, the one on-screen window whose bounds match
// its frame.
std::optional<SyntheticClickRecipient> recipientOfWindow(platform::Accessibility& accessibility,
                                                         const AXElement& window, int ownerPID, int targetPID,
                                                         OnDemandWindowCandidates& candidates) {
    if (const std::optional<std::uint32_t> number = WindowElementReads::windowNumber(accessibility, window)) {
        return SyntheticClickRecipient{ownerPID, *number};
    }
    // The candidates are listed for the target's process, so a frame match would wrongly credit
    // another application's window to the target.
    if (ownerPID != targetPID) return std::nullopt;
    const std::optional<platform::Rect> frame = AXElementReads::absoluteFrame(accessibility, window);
    if (!frame) return std::nullopt;
    // Two windows of the target with matching bounds cannot be told apart by frame, so a match has
    // to be unique to count.
    const std::optional<WindowCandidate> match = core::SyntheticMouseClickDelivery::uniqueWindowCandidate(
        candidates.get(),
        [&](const WindowCandidate& candidate) { return windowFramesMatch(candidate.bounds, *frame); });
    if (!match) return std::nullopt;
    return SyntheticClickRecipient{targetPID, match->windowId};
}

// Each step tries the cheapest answer first: the element may itself be the window, or may name its
// window through AXWindow. Otherwise the climb goes on from its parent, and ends without a result
// at an element that has none.
std::optional<AXElement> windowContaining(platform::Accessibility& accessibility, AXElement element) {
    for (int step = 0; step < maxWindowWalkSteps; ++step) {
        if (AXElementReads::stringAttribute(accessibility, element, "AXRole") == "AXWindow") return element;
        if (auto window = WindowElementReads::elementAttribute(accessibility, element, "AXWindow")) return window;
        std::optional<AXElement> parent = WindowElementReads::elementAttribute(accessibility, element, "AXParent");
        if (!parent) return std::nullopt;
        element = std::move(*parent);
    }
    return std::nullopt;
}

} // namespace

const std::vector<WindowCandidate>& OnDemandWindowCandidates::get() {
    // The optional keeps "not listed yet" apart from "listed and empty", so an empty list is not
    // fetched again.
    if (!listed_) listed_ = WindowCapture::candidates(windowServer_, pid_);
    return *listed_;
}

std::optional<SyntheticClickRecipient> focusedSyntheticClickRecipient(platform::Platform& platform, int targetPID,
                                                                      OnDemandWindowCandidates& candidates) {
    platform::Accessibility& accessibility = platform.accessibility();
    const AXElement systemWide = accessibility.createSystemWide();
    const std::optional<AXElement> application =
        WindowElementReads::elementAttribute(accessibility, systemWide, "AXFocusedApplication");
    if (!application) return std::nullopt;
    const std::optional<int> pid = pidOf(accessibility, *application);
    if (!pid) return std::nullopt;
    std::optional<AXElement> window =
        WindowElementReads::elementAttribute(accessibility, systemWide, "AXFocusedWindow");
    // The focused window may be missing from the system-wide element, so the focused application
    // is asked as well.
    if (!window) window = WindowElementReads::elementAttribute(accessibility, *application, "AXFocusedWindow");
    if (!window) return std::nullopt;
    return recipientOfWindow(accessibility, *window, *pid, targetPID, candidates);
}

std::optional<SyntheticClickRecipient> hitTestSyntheticClickRecipient(platform::Platform& platform,
                                                                      platform::Point point, int targetPID,
                                                                      OnDemandWindowCandidates& candidates) {
    platform::Accessibility& accessibility = platform.accessibility();
    const AXElement systemWide = accessibility.createSystemWide();
    const platform::AXResult<AXElement> hit =
        accessibility.copyElementAtPosition(systemWide, hitTestCoordinate(point.x), hitTestCoordinate(point.y));
    if (!hit.ok()) return std::nullopt;
    // The owner is read from the element that was hit, before the climb, and not from the window
    // found above it.
    const std::optional<int> pid = pidOf(accessibility, *hit.value);
    if (!pid) return std::nullopt;
    const std::optional<AXElement> window = windowContaining(accessibility, *hit.value);
    if (!window) return std::nullopt;
    return recipientOfWindow(accessibility, *window, *pid, targetPID, candidates);
}

std::optional<SyntheticClickRecipient> currentSyntheticClickRecipient(platform::Platform& platform,
                                                                      const Snapshot& snapshot, platform::Point point) {
    const SyntheticClickRecipient target{snapshot.app.pid, snapshot.windowId};
    // Passed to both lookups below, so the windows are listed at most once per call.
    OnDemandWindowCandidates candidates(platform.windowServer(), snapshot.app.pid);
    const std::optional<SyntheticClickRecipient> focused =
        focusedSyntheticClickRecipient(platform, snapshot.app.pid, candidates);
    if (!focused) {
        // Without a readable focused window, the target must at least be the
        // application in front.
        const std::optional<platform::RunningApplication> front = platform.workspace().frontmostApplication();
        // Some other application in front, or none that can be told, leaves the recipient unknown.
        if (!front || front->pid != snapshot.app.pid) return std::nullopt;
    } else if (*focused != target) {
        // With a target of process 500, window 12, a focused window 15 of the same process is
        // returned here without a hit test, and the caller sees that it differs.
        return focused;
    }
    // Focus on the target does not settle it: another window may cover the point, and the hit test
    // reports that one instead.
    return hitTestSyntheticClickRecipient(platform, point, snapshot.app.pid, candidates);
}

} // namespace quillonix
