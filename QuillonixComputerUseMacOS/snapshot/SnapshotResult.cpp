/*
 * Builds the JSON answer from a finished snapshot; the screens serve only to number the one the
 * window is on. The moving overload takes the screenshot out, lets the copying overload render the
 * rest, and then moves the screenshot into the result.
 */
#include "snapshot/SnapshotResult.h"

#include "protocol/ParameterReaders.h"
#include "windows/WindowGeometry.h"

#include <utility>

namespace quillonix {

namespace {

// What the tree walk is allowed, as the agent is told it.
constexpr int reportedMaxNodes = 1200;
// Neither limit reaches the walk from here, so a change to what the walk allows must be repeated
// in these two numbers.
constexpr int reportedMaxDepth = 64;

} // namespace

nlohmann::json renderSnapshot(const Snapshot& snapshot, platform::Screens& screens) {
    using json = nlohmann::json;
    const platform::Rect& bounds = snapshot.windowBounds;
    // When no screen matches, the key stays in the result with a JSON null.
    const std::optional<int> screen = screenIndex(screens, bounds);
    json window = {
        {"id", snapshot.windowId},
        {"title", snapshot.windowTitle},
        {"x", roundedPoints(bounds.minX())},
        {"y", roundedPoints(bounds.minY())},
        {"width", roundedPoints(bounds.width())},
        {"height", roundedPoints(bounds.height())},
        {"isMinimized", false},
        {"isOffscreen", false},
        {"screenIndex", screen ? json(*screen) : json(nullptr)},
        {"platform", {{"layer", snapshot.windowLayer}}},
    };
    json body = {
        {"id", snapshot.id},
        {"app", {{"name", snapshot.app.name}, {"bundleId", jsonNullable(snapshot.app.bundleId)}, {"pid", snapshot.app.pid}}},
        {"window", std::move(window)},
        {"coordinateSpace", "window"},
        {"treeText", snapshot.treeText},
        {"elementCount", snapshot.elements.size()},
        {"focusedElementId", snapshot.focusedElementId ? json(*snapshot.focusedElementId) : json(nullptr)},
        {"truncation",
         {{"truncated", snapshot.truncated},
          {"maxNodes", reportedMaxNodes},
          {"maxDepth", reportedMaxDepth},
          {"maxDepthReached", snapshot.maxDepthReached}}},
        {"focus",
         {{"windowIsActive", snapshot.windowIsActive}, {"keyboardReachesWindow", snapshot.keyboardReachesWindow}}},
    };
    return json{
        {"snapshot", std::move(body)},
        {"screenshot", screenshotPayloadJSON(snapshot.screenshot)},
        {"screenshotStatus", screenshotStatusJSON(snapshot.screenshotStatus, snapshot.screenshotEngine, snapshot.windowId)},
    };
}

nlohmann::json renderSnapshot(Snapshot&& snapshot, platform::Screens& screens) {
    std::optional<ScreenshotPayload> screenshot = std::exchange(snapshot.screenshot, std::nullopt);
    // The const view selects the copying overload, which finds no screenshot left to copy. The
    // status is unaffected, since it is rendered from its own fields; only the "screenshot" entry
    // is replaced afterwards.
    nlohmann::json result = renderSnapshot(std::as_const(snapshot), screens);
    result["screenshot"] = screenshotPayloadJSON(std::move(screenshot));
    return result;
}

} // namespace quillonix
