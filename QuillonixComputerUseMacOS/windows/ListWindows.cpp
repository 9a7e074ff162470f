/*
 * Builds the window list of one application from the window server's candidates for its pid. They
 * are reduced to the normal layer before numbering, so an index counts only the windows that are
 * reported. Each one becomes a JSON object with rounded bounds, placed beside the application's
 * summary.
 */
#include "windows/ListWindows.h"

#include "platform/Platform.h"
#include "protocol/ParameterReaders.h"
#include "windows/AppDiscovery.h"
#include "windows/WindowCapture.h"
#include "windows/WindowGeometry.h"

namespace quillonix {

nlohmann::json listWindowsResult(platform::Platform& platform, const AppDescriptor& app) {
    using json = nlohmann::json;
    const std::vector<WindowCandidate> normal =
        WindowCapture::normalLayer(WindowCapture::candidates(platform.windowServer(), app.pid));
    // An app without windows yields [] instead of null.
    json windows = json::array();
    for (std::size_t index = 0; index < normal.size(); ++index) {
        const WindowCandidate& window = normal[index];
        const std::optional<int> screen = screenIndex(platform.screens(), window.bounds);
        // The minimized and main members are fixed values, not readings; the screen index is null
        // when no screen is found for the bounds.
        windows.push_back(json{
            {"index", index},
            {"app", {{"name", app.name}, {"bundleId", jsonNullable(app.bundleId)}, {"pid", app.pid}}},
            {"id", window.windowId},
            {"title", window.title.value_or("")},
            {"x", roundedPoints(window.bounds.minX())},
            {"y", roundedPoints(window.bounds.minY())},
            {"width", roundedPoints(window.bounds.width())},
            {"height", roundedPoints(window.bounds.height())},
            {"isMinimized", false},
            {"isOffscreen", !window.isOnScreen},
            {"screenIndex", screen ? json(*screen) : json(nullptr)},
            {"isMain", nullptr},
            {"platform", {{"layer", window.layer}, {"alpha", window.alpha}}},
        });
    }
    return json{{"app", AppDiscovery::summary(app)}, {"windows", std::move(windows)}};
}

} // namespace quillonix
