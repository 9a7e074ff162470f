/*
 * Converts the platform's window list and screens into the plain types used by the drag
 * assistant's geometry. systemSettingsWindowState ties it together: it copies the window list,
 * reads each record, describes the screens and leaves the search to the geometry code. Unreadable
 * fields are left at their defaults instead of failing the whole list.
 */
#include "onboarding/SystemSettingsWindowLocator.h"

#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"

namespace quillonix {
namespace {

// Accepts integers as well as floating-point values, so 25 is read as 25.0. A missing key or
// another type, such as the string "25", gives nothing.
std::optional<double> number(const nlohmann::json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

core::GeometryRect geometry(const platform::Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

// A record that is not an object yields a default entry. Otherwise each field is read on its own,
// so a bad owner name does not cost the entry its bounds or layer.
core::WindowListEntry entry(const nlohmann::json& record) {
    core::WindowListEntry result;
    if (!record.is_object()) {
        return result;
    }
    if (const auto bounds = record.find(platform::windowinfo::bounds); bounds != record.end() && bounds->is_object()) {
        const auto x = number(*bounds, "X");
        const auto y = number(*bounds, "Y");
        const auto width = number(*bounds, "Width");
        const auto height = number(*bounds, "Height");
        // Bounds are all or nothing: a record without "Height" gets none, rather than a rectangle
        // with a made-up zero height.
        if (x && y && width && height) {
            result.bounds = core::GeometryRect{*x, *y, *width, *height};
        }
    }
    result.layer = number(record, platform::windowinfo::layer);
    result.alpha = number(record, platform::windowinfo::alpha);
    if (const auto owner = record.find(platform::windowinfo::ownerName);
        owner != record.end() && owner->is_string()) {
        result.ownerName = owner->get<std::string>();
    }
    return result;
}

} // namespace

std::optional<std::vector<core::WindowListEntry>> SystemSettingsWindowLocator::windowListEntries(
    const std::optional<nlohmann::json>& windowList) {
    // No answer and an empty list stay distinct: a missing or non-array value gives nothing, while
    // an empty array gives an empty vector.
    if (!windowList || !windowList->is_array()) {
        return std::nullopt;
    }
    std::vector<core::WindowListEntry> entries;
    entries.reserve(windowList->size());
    for (const auto& record : *windowList) {
        // Every record adds one entry, readable or not, so the entries keep the list's
        // front-to-back order.
        entries.push_back(entry(record));
    }
    return entries;
}

std::vector<core::DragAssistantScreen> SystemSettingsWindowLocator::screens(platform::Screens& screens) {
    std::vector<core::DragAssistantScreen> result;
    for (const platform::ScreenInfo& screen : screens.screens()) {
        core::DragAssistantScreen described{geometry(screen.frame), geometry(screen.visibleFrame), std::nullopt};
        // Without a display number there is nothing to look the bounds up by, so displayBounds
        // stays empty and the screen is still listed.
        if (screen.displayNumber) {
            described.displayBounds = geometry(screens.displayBounds(*screen.displayNumber));
        }
        result.push_back(described);
    }
    return result;
}

std::optional<core::GeometryRect> SystemSettingsWindowLocator::mainScreenVisibleFrame(platform::Screens& screens) {
    if (const auto main = screens.mainScreen()) {
        return geometry(main->visibleFrame);
    }
    // With no main screen the caller gets nothing and has to choose its own position.
    return std::nullopt;
}

std::optional<core::SystemSettingsWindowState> SystemSettingsWindowLocator::systemSettingsWindowState(
    platform::Platform& platform) {
    const auto windowList = platform.windowServer().copyWindowInfo(
        platform::windowlist::optionOnScreenOnly | platform::windowlist::excludeDesktopElements, 0);
    // A window list that could not be read is passed on as an empty optional, so the geometry code
    // can tell it from a list without System Settings.
    return core::PermissionDragAssistantGeometry::systemSettingsWindowState(windowListEntries(windowList),
                                                                           screens(platform.screens()));
}

} // namespace quillonix
