#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionDragAssistantGeometry.h"

#include <optional>
#include <vector>

namespace quillonix {

namespace platform { class Screens; }

// Converts between the screen list's bottom-left coordinates, in which the
// controllers place windows, and X11's top-left ones, in which GTK does.
// Both share the primary screen's top-left corner at y = its height.
class GtkScreenCoordinates {
public:
    explicit GtkScreenCoordinates(platform::Screens& screens) : screens_(screens) {}

    // The top-left position of a window of this height at a bottom-left origin.
    core::GeometryPoint topLeftPosition(core::GeometryPoint origin, double height) const;
    // A window's bottom-left frame from its top-left position and size.
    core::GeometryRect bottomLeftFrame(double x, double y, double width, double height) const;
    // The visible frame of the screen holding the bottom-left frame; nothing
    // without screens.
    std::optional<core::GeometryRect> visibleFrameContaining(const core::GeometryRect& frame) const;
    // The primary screen's size, or GDK's screen size without screens.
    double primaryWidth() const;
    double primaryHeight() const;

private:
    platform::Screens& screens_;
};

} // namespace quillonix
