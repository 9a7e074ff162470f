/*
 * Runs an action handler and turns its outcome into a reply that shows the application after the
 * action. actionResult calls the handler, observes the application again and passes the fresh
 * snapshot, with the handler's record, to renderActionResult. When the window is gone it falls
 * back to another window of the application, or to a snapshot built from the one acted on.
 * Handlers build their record with actionMetadata and the two verification helpers, and use the
 * lookup and geometry helpers to turn element numbers and window coordinates into records and
 * screen points.
 */
#include "actions/ActionFrame.h"

#include "actions/ActionPhaseTimings.h"

#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotId.h"
#include "snapshot/SnapshotTreeText.h"

#include <limits>

namespace quillonix {

// The name and fallback keys are written even without a value, but "verification" is left out when
// none is given. markWindowChanged depends on that absence to tell whether the handler has already
// judged the effect.
ActionRecord actionMetadata(const std::string& path, const std::optional<std::string>& actionName,
                            const std::optional<std::string>& fallbackReason,
                            const std::optional<VerificationRecord>& verification) {
    ActionRecord record = nlohmann::json::object();
    record["path"] = path;
    record["actionName"] = jsonNullable(actionName);
    record["fallbackReason"] = jsonNullable(fallbackReason);
    if (verification) {
        record["verification"] = *verification;
    }
    return record;
}

VerificationRecord unverifiedAction(const std::string& reason, const std::optional<std::string>& expected,
                                    const std::optional<std::string>& actualPreview) {
    return {{"state", "unverified"},
            {"reason", reason},
            {"expected", jsonNullable(expected)},
            {"actualPreview", jsonNullable(actualPreview)}};
}

VerificationRecord verifiedAction(const std::string& property, const std::optional<std::string>& expected,
                                  const std::optional<std::string>& actualPreview) {
    return {{"state", "verified"},
            {"property", property},
            {"expected", jsonNullable(expected)},
            {"actualPreview", jsonNullable(actualPreview)}};
}

const ElementRecord& element(std::int64_t index, const Snapshot& snapshot) {
    // The request's number is 64 bits wide and the map key is an int, so the range is checked
    // before narrowing. Without it 4294967301 could wrap to 5 and address a different element.
    if (index >= std::numeric_limits<int>::min() && index <= std::numeric_limits<int>::max()) {
        const auto found = snapshot.elements.find(static_cast<int>(index));
        if (found != snapshot.elements.end()) {
            // The reference is to a record the snapshot holds, so the caller must keep the
            // snapshot alive while using it.
            return *found->second;
        }
    }
    throw ProviderError::coded("element_not_found", "element " + std::to_string(index) +
                                                        " is not in the current cached snapshot for " +
                                                        snapshot.app.name +
                                                        "; run get-app-state again and use a fresh element index");
}

// Null covers two cases: the snapshot noted no focused element, or it noted one whose record is
// not among its elements.
const ElementRecord* focusedRecord(const Snapshot& snapshot) {
    if (!snapshot.focusedElementId) {
        return nullptr;
    }
    const auto found = snapshot.elements.find(*snapshot.focusedElementId);
    return found == snapshot.elements.end() ? nullptr : found->second.get();
}

// With the window's top-left corner at (200, 100), the window point (30, 40) becomes (230, 140) on
// screen.
platform::Point screenPoint(const Snapshot& snapshot, double x, double y) {
    return {snapshot.windowBounds.minX() + x, snapshot.windowBounds.minY() + y};
}

std::optional<platform::Rect> localFrame(platform::Accessibility& accessibility, const Snapshot& snapshot,
                                         const ElementRecord& record) {
    return readLocalFrame(accessibility, record, snapshot.windowBounds.origin);
}

// Works from the frame in window coordinates and adds the window origin back. In a window at (200,
// 100), a local frame at (10, 20) of size 80 by 40 has its middle at (50, 40), which gives (250,
// 140).
std::optional<platform::Point> elementCenter(platform::Accessibility& accessibility, const Snapshot& snapshot,
                                             const ElementRecord& record) {
    const std::optional<platform::Rect> frame = localFrame(accessibility, snapshot, record);
    if (!frame) {
        return std::nullopt;
    }
    return screenPoint(snapshot, frame->midX(), frame->midY());
}

nlohmann::json renderActionResult(ActionRecord action, const Snapshot& snapshot, AppStateObserver& observer) {
    const ActionPhaseTimings::Phase phase("render");
    nlohmann::json result = observer.renderSnapshot(snapshot);
    // The id comes from the snapshot being shown, so after a fallback to another window it names
    // that window and not the one the action began in.
    action["targetWindowId"] = snapshot.windowId;
    result["action"] = std::move(action);
    return result;
}

namespace {

// An observation failure that means the window acted on is gone, or its
// whole application is.
bool windowGone(const ProviderError& error) {
    return error.code() == "window_not_found" || error.code() == "app_not_found";
}

// What an action that closed the last window of its application answers:
// the window it acted on, with nothing left to show. Nothing of it is
// remembered, so its element numbers address nothing.
Snapshot closedWindowSnapshot(const Snapshot& actedOn, bool screenshotWanted) {
    Snapshot closed;
    closed.id = newSnapshotId();
    closed.app = actedOn.app;
    closed.windowTitle = actedOn.windowTitle;
    closed.windowBounds = actedOn.windowBounds;
    closed.windowId = actedOn.windowId;
    closed.windowLayer = actedOn.windowLayer;
    closed.treeText = snapshotTreeText(actedOn.app, actedOn.windowTitle,
                                       {"The window closed after the action, and " + actedOn.app.name +
                                        " has no other window to observe."},
                                       std::nullopt);
    // The failure is noted just when a screenshot was wanted; otherwise the status keeps its
    // default.
    if (screenshotWanted) closed.screenshotStatus = ScreenshotFailed{"the window closed after the action"};
    return closed;
}

// A verification the handler supplied is kept as it is, since it was made before the window went
// away and says more than the general reason.
void markWindowChanged(ActionRecord& action) {
    if (!action.contains("verification")) {
        action["verification"] = {{"state", "unverified"}, {"reason", "window_changed"}};
    }
}

} // namespace

nlohmann::json actionResult(const JSONObject& params, AppStateObserver& observer,
                            const std::function<ActionRecord()>& handler) {
    // Declared first so that it is destroyed last: the total then covers the handler, the
    // observations and the rendering.
    const ActionPhaseTimings::Recording timings;
    observer.beginAction();
    // The guard lives for the handler call alone and ends before the application is observed
    // again. An exception from the handler leaves here, so no reply is built.
    ActionRecord action = [&] {
        const AppStateObserver::UnchangedCopiesKept kept(observer);
        return handler();
    }();
    const std::optional<Snapshot> actedOn = observer.actedOn();
    const bool selectsWindow = params.contains("windowId") || params.contains("windowIndex");
    try {
        // The reply must show the action's effect, not the moment before it.
        const Snapshot after = observer.observeSettled(params);
        return renderActionResult(std::move(action), after, observer);
    } catch (const ProviderError& error) {
        // The fallbacks need either a window selector to drop or a snapshot of what was acted on.
        // With neither, or with another kind of error, the error goes to the caller.
        if (!windowGone(error) || (!selectsWindow && !actedOn)) throw;
    }
    markWindowChanged(action);
    if (selectsWindow) {
        // Works on a copy with both selectors removed, so the remaining parameters still name the
        // application and the observer may choose any of its windows.
        JSONObject anyWindow = params;
        anyWindow.erase("windowId");
        anyWindow.erase("windowIndex");
        try {
            const Snapshot after = observer.observe(anyWindow);
            return renderActionResult(std::move(action), after, observer);
        } catch (const ProviderError& error) {
            if (!windowGone(error) || !actedOn) throw;
        }
    }
    // The action was done and took its window with it: that is its answer,
    // not an error that would have the client do it again.
    const auto noScreenshot = params.find("noScreenshot");
    // A screenshot counts as wanted when the parameter is missing or not a boolean; just a JSON
    // true turns it off.
    const bool screenshotWanted =
        noScreenshot == params.end() || !noScreenshot->second.boolean() || !*noScreenshot->second.boolean();
    // actedOn holds a value here: without a selector the first catch rethrows when it is empty,
    // and with one the second catch does.
    return renderActionResult(std::move(action), closedWindowSnapshot(*actedOn, screenshotWanted), observer);
}

} // namespace quillonix
