/*
 * Works out where the drag panel goes, using only the rectangles passed in. The window list is
 * walked front to back, gathering the windows in front of the Settings window, and the Settings
 * window's frame is then turned from top-left into bottom-left coordinates. That converted frame
 * is what panelOriginAtSettingsWindow expects; panelOriginInFallbackFrame needs only a frame to
 * centre in. Both origins pass through clampedOrigin, which has the last word on position.
 */
#include "QuillonixComputerUseMacOSCore/PermissionDragAssistantGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillonix::core {
namespace {

using Geometry = PermissionDragAssistantGeometry;

bool hasNaN(const GeometryRect& rect) {
    return std::isnan(rect.x) || std::isnan(rect.y) || std::isnan(rect.width) || std::isnan(rect.height);
}

std::optional<GeometryRect> overlap(const GeometryRect& a, const GeometryRect& b) {
    // std::max and std::min pass a NaN through or drop it depending on the
    // argument order; a window server record with one overlaps nothing.
    if (hasNaN(a) || hasNaN(b)) {
        return std::nullopt;
    }
    const double left = std::max(a.minX(), b.minX());
    const double top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX());
    const double bottom = std::min(a.maxY(), b.maxY());
    // Rectangles that only touch share nothing: spans 0 to 100 and 100 to 200 give left and right
    // both 100. A result therefore has positive width and height.
    if (!(right > left) || !(bottom > top)) {
        return std::nullopt;
    }
    return GeometryRect{left, top, right - left, bottom - top};
}

double overlapArea(const GeometryRect& a, const GeometryRect& b) {
    const auto shared = overlap(a, b);
    return shared ? shared->width * shared->height : 0;
}

bool hasArea(const GeometryRect& rect) { return rect.width > 0 && rect.height > 0; }

} // namespace

bool Geometry::isSystemSettingsWindow(const std::string& ownerName, const GeometryRect& bounds) {
    // Both limits are strict, so a window exactly 520 wide is refused however tall it is.
    return (ownerName == "System Settings" || ownerName == "System Preferences") &&
           bounds.width > minimumSettingsWidth && bounds.height > minimumSettingsHeight;
}

std::optional<SystemSettingsWindowState> Geometry::systemSettingsWindowState(
    const std::optional<std::vector<WindowListEntry>>& windows, const std::vector<DragAssistantScreen>& screens) {
    if (!windows) {
        return std::nullopt;
    }
    std::vector<GeometryRect> occluders;
    for (const WindowListEntry& window : *windows) {
        // A missing layer differs from 0.0 and skips the record, while a missing alpha lets it
        // through. An alpha of zero, below zero or NaN skips it. The bounds test must come first
        // because hasArea reads through the optional.
        if (!window.bounds || window.layer != 0.0 || (window.alpha && !(*window.alpha > 0)) ||
            !hasArea(*window.bounds)) {
            continue;
        }
        if (window.ownerName && isSystemSettingsWindow(*window.ownerName, *window.bounds)) {
            // Coverage is judged on the raw bounds, since the occluders are in window-server
            // coordinates too. Passing the converted frame would compare two different vertical
            // axes.
            return SystemSettingsWindowState{appKitFrameForCGWindowFrame(*window.bounds, screens),
                                             !isWindowFullyCovered(*window.bounds, occluders)};
        }
        // Only windows met before the Settings window get here, so the list must stay front to
        // back. A window with the right owner that is too small counts as an occluder like any
        // other.
        occluders.push_back(*window.bounds);
    }
    return std::nullopt;
}

GeometryRect Geometry::cgDisplayBounds(const DragAssistantScreen& screen) {
    return screen.displayBounds.value_or(screen.frame);
}

std::optional<std::size_t> Geometry::screenContainingCGFrame(const GeometryRect& frame,
                                                            const std::vector<DragAssistantScreen>& screens) {
    std::optional<std::size_t> best;
    double bestArea = 0;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const double area = overlapArea(cgDisplayBounds(screens[index]), frame);
        // The first screen is taken even at zero overlap, so a frame outside all screens still
        // gets index 0. The strict comparison keeps the earlier screen on a tie.
        if (!best || area > bestArea) {
            best = index;
            bestArea = area;
        }
    }
    return best;
}

GeometryRect Geometry::appKitFrameForCGWindowFrame(const GeometryRect& frame,
                                                   const std::vector<DragAssistantScreen>& screens) {
    const auto index = screenContainingCGFrame(frame, screens);
    if (!index || !screens[*index].displayBounds) {
        return frame;
    }
    const GeometryRect& display = *screens[*index].displayBounds;
    const GeometryRect& screenFrame = screens[*index].frame;
    // Flips the vertical axis: the distance below the display's top is taken down from the
    // screen's top, and the height is subtracted to reach the bottom edge. With screen and display
    // both 900 high at origin 0, a window at y 100 and 500 high gets 900 - 100 - 500 = 300.
    return GeometryRect{frame.minX(), screenFrame.maxY() - (frame.minY() - display.minY()) - frame.height,
                        frame.width, frame.height};
}

GeometryRect Geometry::visibleFrameContaining(const GeometryRect& frame,
                                              const std::vector<DragAssistantScreen>& screens,
                                              const std::optional<GeometryRect>& mainScreenVisibleFrame) {
    std::optional<std::size_t> best;
    double bestArea = 0;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        // Compares against frame, not displayBounds, because the argument here is already in
        // bottom-left coordinates.
        const double area = overlapArea(screens[index].frame, frame);
        if (!best || area > bestArea) {
            best = index;
            bestArea = area;
        }
    }
    if (best) {
        return screens[*best].visibleFrame;
    }
    return mainScreenVisibleFrame.value_or(GeometryRect{});
}

bool Geometry::isWindowFullyCovered(const GeometryRect& frame, const std::vector<GeometryRect>& occluders) {
    // Holds the parts of the frame not yet covered, which never overlap one another. A frame
    // without area, or with a NaN, overlaps nothing, so it stays in the list and the answer is
    // false.
    std::vector<GeometryRect> uncovered{frame};
    for (const GeometryRect& occluder : occluders) {
        std::vector<GeometryRect> remaining;
        for (const GeometryRect& part : uncovered) {
            const auto shared = overlap(part, occluder);
            if (!shared) {
                remaining.push_back(part);
                continue;
            }
            // Cuts the shared area out of the part: two full-width strips on either side of it
            // vertically, then the left and right remainders at its own height. A 100 by 100 part
            // with a hole from 20 to 80 both ways leaves two 100 by 20 strips and two 20 by 60
            // pieces. Pieces without area are dropped below, which is what lets the list become
            // empty.
            const GeometryRect pieces[] = {
                {part.minX(), part.minY(), part.width, shared->minY() - part.minY()},
                {part.minX(), shared->maxY(), part.width, part.maxY() - shared->maxY()},
                {part.minX(), shared->minY(), shared->minX() - part.minX(), shared->height},
                {shared->maxX(), shared->minY(), part.maxX() - shared->maxX(), shared->height},
            };
            for (const GeometryRect& piece : pieces) {
                if (hasArea(piece)) {
                    remaining.push_back(piece);
                }
            }
        }
        uncovered = std::move(remaining);
        if (uncovered.empty()) {
            return true;
        }
    }
    return false;
}

GeometryPoint Geometry::clampedOrigin(GeometryPoint proposed, double windowWidth, double windowHeight,
                                      const GeometryRect& visibleFrame) {
    // The minimum is applied last, so the upper bound wins. In a visible frame 400 wide starting
    // at 0, a 390 wide window has lower bound 10 and upper bound 0, and lands at 0.
    return GeometryPoint{
        std::min(std::max(proposed.x, visibleFrame.minX() + screenMargin),
                 visibleFrame.maxX() - windowWidth - screenMargin),
        std::min(std::max(proposed.y, visibleFrame.minY() + screenMargin),
                 visibleFrame.maxY() - windowHeight - screenMargin),
    };
}

GeometryPoint Geometry::panelOriginAtSettingsWindow(const GeometryRect& settingsFrame,
                                                    const std::vector<DragAssistantScreen>& screens,
                                                    const std::optional<GeometryRect>& mainScreenVisibleFrame) {
    // The vertical axis points up here, so minY is the window's bottom edge. A Settings frame from
    // x 200 to 1000 proposes 1000 - 390 - 18 = 592.
    const GeometryPoint proposed{settingsFrame.maxX() - panelWidth - settingsInset,
                                 settingsFrame.minY() + settingsInset};
    return clampedOrigin(proposed, panelWidth, panelHeight,
                         visibleFrameContaining(settingsFrame, screens, mainScreenVisibleFrame));
}

GeometryPoint Geometry::panelOriginInFallbackFrame(const GeometryRect& fallbackFrame) {
    // For a 900 by 700 frame at the origin this proposes x 450 - 195 = 255 and y 24, which
    // clamping leaves alone.
    const GeometryPoint proposed{fallbackFrame.midX() - panelWidth / 2, fallbackFrame.minY() + fallbackRise};
    return clampedOrigin(proposed, panelWidth, panelHeight, fallbackFrame);
}

} // namespace quillonix::core
