/*
 * Flips window positions about the height of the primary screen, because one system measures y
 * upwards from the bottom and the other downwards from the top. The first entry of the screen list
 * counts as the primary one. The list is asked for again on each call and nothing is cached here.
 */
#include "onboarding/gtk/GtkScreenCoordinates.h"

#include "onboarding/SystemSettingsWindowLocator.h"
#include "platform/Screens.h"

#include <gtk/gtk.h>

namespace quillonix {

double GtkScreenCoordinates::primaryHeight() const {
    const auto screens = screens_.screens();
    if (!screens.empty()) {
        return screens.front().frame.maxY();
    }
    // Zeroed first, so the result is 0 when GDK names no primary monitor either.
    GdkRectangle area{};
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
        gdk_monitor_get_geometry(monitor, &area);
    }
    return area.height;
}

double GtkScreenCoordinates::primaryWidth() const {
    const auto screens = screens_.screens();
    if (!screens.empty()) {
        return screens.front().frame.width();
    }
    GdkRectangle area{};
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
        gdk_monitor_get_geometry(monitor, &area);
    }
    return area.width;
}

core::GeometryPoint GtkScreenCoordinates::topLeftPosition(core::GeometryPoint origin, double height) const {
    // With a primary height of 900, an origin y of 100 and a window height of 315 give 900 - 415 =
    // 485; bottomLeftFrame turns 485 back into 100.
    return {origin.x, primaryHeight() - (origin.y + height)};
}

core::GeometryRect GtkScreenCoordinates::bottomLeftFrame(double x, double y, double width, double height) const {
    return {x, primaryHeight() - (y + height), width, height};
}

std::optional<core::GeometryRect> GtkScreenCoordinates::visibleFrameContaining(const core::GeometryRect& frame) const {
    const auto screens = SystemSettingsWindowLocator::screens(screens_);
    if (screens.empty()) {
        return std::nullopt;
    }
    return core::PermissionDragAssistantGeometry::visibleFrameContaining(
        frame, screens, SystemSettingsWindowLocator::mainScreenVisibleFrame(screens_));
}

} // namespace quillonix
