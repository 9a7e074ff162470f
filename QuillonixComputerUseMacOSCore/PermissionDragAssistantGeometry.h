#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::core {

// Where the drag assistant goes: finding the System Settings window in the
// window server's list, converting between the window server's top-left
// coordinates and the screen list's bottom-left ones, and keeping the panel
// on a screen. Everything here works on plain values; the caller reads the
// window list and the screens.

struct GeometryPoint {
    double x = 0;
    double y = 0;
    bool operator==(const GeometryPoint&) const = default;
};

struct GeometryRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const GeometryRect&) const = default;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
};

// One screen. `frame` and `visibleFrame` are in bottom-left coordinates;
// `displayBounds` is what the window server answers for the screen's display
// number (top-left coordinates), absent when the screen has no number.
struct DragAssistantScreen {
    GeometryRect frame;
    GeometryRect visibleFrame;
    std::optional<GeometryRect> displayBounds;
    bool operator==(const DragAssistantScreen&) const = default;
};

// One record of the on-screen window list as far as it could be read: every
// entry that was missing or of the wrong kind is absent.
struct WindowListEntry {
    std::optional<GeometryRect> bounds;  // only when "X", "Y", "Width" and "Height" were all numbers
    std::optional<double> layer;
    std::optional<double> alpha;
    std::optional<std::string> ownerName;
    bool operator==(const WindowListEntry&) const = default;
};

// The System Settings window: its frame in bottom-left coordinates, and
// whether any part of it can be seen.
struct SystemSettingsWindowState {
    GeometryRect frame;
    bool visible = false;
    bool operator==(const SystemSettingsWindowState&) const = default;
};

struct PermissionDragAssistantGeometry {
    static constexpr double panelWidth = 390;
    static constexpr double panelHeight = 92;
    static constexpr double settingsInset = 18;
    static constexpr double fallbackRise = 24;
    static constexpr double screenMargin = 10;
    static constexpr double minimumSettingsWidth = 520;   // exclusive
    static constexpr double minimumSettingsHeight = 360;  // exclusive
    static constexpr GeometryRect noScreenFrame{0, 0, 900, 700};

    // Whether a window of this owner and size is the System Settings window
    // rather than one of its sheets or an unrelated window.
    static bool isSystemSettingsWindow(const std::string& ownerName, const GeometryRect& bounds);

    // The first qualifying System Settings window of a front-to-back list,
    // judged covered only by the ordinary windows in front of it. Nothing
    // when the list could not be read or holds no such window.
    static std::optional<SystemSettingsWindowState> systemSettingsWindowState(
        const std::optional<std::vector<WindowListEntry>>& windows, const std::vector<DragAssistantScreen>& screens);

    // A window-server frame in bottom-left screen coordinates; unchanged when
    // no screen holds it or that screen has no display number.
    static GeometryRect appKitFrameForCGWindowFrame(const GeometryRect& frame,
                                                    const std::vector<DragAssistantScreen>& screens);

    // The display bounds a screen covers in window-server coordinates.
    static GeometryRect cgDisplayBounds(const DragAssistantScreen& screen);

    // The index of the first screen whose display bounds overlap the
    // window-server frame most; nothing when there are no screens.
    static std::optional<std::size_t> screenContainingCGFrame(const GeometryRect& frame,
                                                              const std::vector<DragAssistantScreen>& screens);

    // The visible frame of the first screen overlapping the bottom-left frame
    // most; with no screens the main screen's visible frame, else zero.
    static GeometryRect visibleFrameContaining(const GeometryRect& frame,
                                               const std::vector<DragAssistantScreen>& screens,
                                               const std::optional<GeometryRect>& mainScreenVisibleFrame);

    // Whether the occluders, taken together, leave no part of positive width
    // and height of the frame uncovered.
    static bool isWindowFullyCovered(const GeometryRect& frame, const std::vector<GeometryRect>& occluders);

    // The origin moved so that a window of this size stays `screenMargin`
    // inside the visible frame; when it cannot fit, the right and top bounds win.
    static GeometryPoint clampedOrigin(GeometryPoint proposed, double windowWidth, double windowHeight,
                                       const GeometryRect& visibleFrame);

    // The panel's origin beside the lower right corner of the Settings
    // window, kept on the screen that holds that window.
    static GeometryPoint panelOriginAtSettingsWindow(const GeometryRect& settingsFrame,
                                                     const std::vector<DragAssistantScreen>& screens,
                                                     const std::optional<GeometryRect>& mainScreenVisibleFrame);

    // The panel's origin centred just above the bottom of the fallback frame.
    static GeometryPoint panelOriginInFallbackFrame(const GeometryRect& fallbackFrame);
};

} // namespace quillonix::core
