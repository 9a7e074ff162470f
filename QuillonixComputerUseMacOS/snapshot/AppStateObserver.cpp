/*
 * Turns a request naming an application into a snapshot of one of its windows, and gives an action
 * both the snapshot it starts from and the one it answers with. An observation checks the request,
 * resolves the app, brings the window back if asked, walks its accessibility tree and stores a
 * copy without the screenshot. An action calls beginAction, then fetches its current snapshot,
 * acts, and ends with observeSettled; the acted-on snapshot and the start and end times carry
 * state between these calls. Without that snapshot or an activity source, settling falls away and
 * observeSettled is one plain observation.
 */
#include "snapshot/AppStateObserver.h"

#include "QuillonixComputerUseMacOSCore/ApplicationSettling.h"
#include "QuillonixComputerUseMacOSCore/PermissionTrustSettling.h"
#include "actions/ActionPhaseTimings.h"
#include "actions/FocusRequirement.h"
#include "platform/Accessibility.h"
#include "platform/ApplicationActivity.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "snapshot/SnapshotId.h"
#include "snapshot/SnapshotResult.h"
#include "snapshot/SnapshotStore.h"
#include "snapshot/SnapshotTreeText.h"
#include "snapshot/TreeRenderer.h"
#include "windows/AppDiscovery.h"
#include "windows/ListWindows.h"
#include "windows/WindowChoice.h"
#include "windows/WindowElementReads.h"
#include "windows/WindowRecovery.h"
#include "windows/WindowScreenshot.h"

#include <algorithm>
#include <utility>

namespace quillonix {

namespace {

// Only a JSON true counts; "true" as text or 1 does not.
bool flag(const JSONObject& params, const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end()) return false;
    const bool* value = found->second.boolean();
    return value != nullptr && *value;
}

} // namespace

AppStateObserver::AppStateObserver(platform::Platform& platform, SnapshotStore& store)
    : platform_(platform), store_(store) {}

// Puts nothing in the store, so this call does not make element numbers usable by a later action.
nlohmann::json AppStateObserver::listWindows(const JSONObject& params) {
    const AppDescriptor app = AppDiscovery(platform_).resolveApp(requiredString(params, "app"));
    return listWindowsResult(platform_, app);
}

nlohmann::json AppStateObserver::getAppState(const JSONObject& params) {
    // The member function of the same name hides the free ones, hence the qualification. The
    // temporary from observe selects the overload that moves the screenshot text into the result.
    return quillonix::renderSnapshot(observe(params), platform_.screens());
}

nlohmann::json AppStateObserver::renderSnapshot(const Snapshot& snapshot) {
    // A const snapshot takes the copying overload, so the caller's snapshot keeps its screenshot.
    return quillonix::renderSnapshot(snapshot, platform_.screens());
}

Snapshot AppStateObserver::observe(const JSONObject& params) {
    const std::string query = requiredString(params, "app");
    // Refused before the desktop is asked anything, not after the work.
    SnapshotStore::snapshotNamespace(params);
    // Both selectors are optional and both are handed on. When a request names both, the store's
    // lookup goes by the id.
    const std::optional<std::uint32_t> windowId = requestedWindowId(params);
    const std::optional<std::int64_t> windowIndex = requestedWindowIndex(params);
    const AppDescriptor app = AppDiscovery(platform_).resolveApp(query);
    const bool restoreWindow = flag(params, "restoreWindow");
    // Recovery comes before the window is chosen, so that the choice in buildSnapshot sees the
    // desktop as recovery left it.
    if (restoreWindow) {
        // The window named is the one wanted in front: a dialog behind the
        // window that has the focus, say.
        WindowRecovery(platform_).recoverWindow(app, windowId, std::nullopt);
    }
    // The store sets noScreenshot in its copy of an action's parameters, which is how the
    // observation before an action skips the image.
    const bool includeScreenshot = !flag(params, "noScreenshot");
    Snapshot snapshot = buildSnapshot(app, includeScreenshot, windowId, windowIndex, restoreWindow);
    // The store keeps no screenshot; taking it out first spares copying its
    // text only to drop it.
    std::optional<ScreenshotPayload> screenshot = std::exchange(snapshot.screenshot, std::nullopt);
    // The query goes in beside the resolved app, so a later request finds this snapshot whether it
    // repeats the query or uses the app's name, bundle identifier or "pid:" form.
    store_.rememberSnapshot(query, app, snapshot.withoutScreenshot(), params, windowIndex);
    snapshot.screenshot = std::move(screenshot);
    return snapshot;
}

// Takes a snapshot without storing it; observe does that. The service and permission checks come
// first, because the window choice and the tree walk both depend on accessibility reads.
Snapshot AppStateObserver::buildSnapshot(const AppDescriptor& app, bool includeScreenshot,
                                         std::optional<std::uint32_t> windowId,
                                         std::optional<std::int64_t> windowIndex, bool restoreWindow) {
    platform::Accessibility& accessibility = platform_.accessibility();
    platform::Clock& clock = platform_.clock();
    // Nothing about permissions: the service itself is not there, and
    // waiting for a grant would not bring it back.
    if (const std::optional<std::string> outage = accessibility.serviceOutage()) {
        throw ProviderError::coded("accessibility_error", *outage);
    }
    // A grant may show up a little late, so it is polled: 1500 ms in steps of 100 ms is about
    // fifteen pauses. Sleeping through the platform clock keeps the wait under that clock's
    // control.
    const bool trusted = core::PermissionTrustSettling::settle(
                             accessibilityPollTimeoutMs, accessibilityPollIntervalMs,
                             [&](std::chrono::milliseconds pause) { clock.sleep(pause); },
                             [&] { return accessibility.isProcessTrusted(); })
                             .settled;
    if (!trusted) {
        throw ProviderError::coded(
            "permission_denied",
            "Accessibility permission is required for Quillonix Computer Use. Run `quillonix-cli computer "
            "permissions` or open Settings > Computer Use, grant Accessibility to Quillonix Computer Use, then "
            "retry.");
    }

    const platform::AXElement appElement = accessibility.createApplication(app.pid);
    // Must precede the window choice and the walk, which read the tree these attributes switch on.
    if (AppDiscovery::needsManualAccessibilityMode(app)) {
        // Chromium and Electron build their full tree only when asked to.
        accessibility.setAttributeValue(appElement, "AXManualAccessibility", true);
        accessibility.setAttributeValue(appElement, "AXEnhancedUserInterface", true);
    }

    // Title, bounds, window id and captured image come from this one choice, so the fields filled
    // in below describe the same window as the tree.
    ObservedWindow observed =
        WindowChoice(platform_).choose(appElement, app, includeScreenshot, windowId, windowIndex, restoreWindow);
    // Read before the walk because the renderer takes it at construction and afterwards answers
    // the focused element's number and summary.
    const std::optional<platform::AXElement> focused =
        WindowElementReads::elementAttribute(accessibility, appElement, "AXFocusedUIElement");

    TreeRenderer renderer(accessibility, focused, AppDiscovery::isKnownBrowser(app));
    // The walk starts at the window with depth 0. Lines, records, focus and the truncation flags
    // are read from the renderer only after it.
    renderer.render(observed.window, 0, {});

    ScreenshotOutcome screenshot = screenshotOutcome(includeScreenshot, observed.screenshotPermitted,
                                                     observed.capture.capturedImage, observed.capture.bounds);

    Snapshot snapshot;
    snapshot.id = newSnapshotId();
    snapshot.app = app;
    snapshot.windowTitle = observed.title;
    snapshot.windowBounds = observed.capture.bounds;
    snapshot.windowId = observed.capture.windowId;
    snapshot.windowLayer = observed.capture.layer;
    snapshot.treeText = snapshotTreeText(app, observed.title, renderer.lines(), renderer.focusedSummary());
    snapshot.focusedElementId = renderer.focusedElementId();
    snapshot.screenshot = std::move(screenshot.screenshot);
    snapshot.screenshotStatus = std::move(screenshot.status);
    snapshot.screenshotScale = screenshot.scale;
    snapshot.screenshotEngine = std::move(screenshot.engine);
    snapshot.elements = renderer.records();
    snapshot.truncated = renderer.truncated();
    snapshot.maxDepthReached = renderer.maxDepthReached();
    // Read after the walk, so that they describe the moment the tree shows.
    snapshot.keyboardReachesWindow = FocusRequirement::targetWindowFocused(platform_, snapshot);
    const std::optional<platform::RunningApplication> frontmost = platform_.workspace().frontmostApplication();
    // Needs both conditions: the window takes the keys and its process is the frontmost one. With
    // no frontmost application reported it stays false, even if keyboardReachesWindow is true.
    snapshot.windowIsActive = snapshot.keyboardReachesWindow && frontmost && frontmost->pid == app.pid;
    return snapshot;
}

// If the store refuses a stale element number, its exception passes through before `remembered`
// runs, so actedOn_ and the start time stay as they were.
Snapshot AppStateObserver::currentSnapshot(const JSONObject& params) {
    const ActionPhaseTimings::Phase phase("observeBefore");
    return remembered(store_.currentSnapshot(params, [this](const JSONObject& fresh) { return observe(fresh); }));
}

Snapshot AppStateObserver::currentKeyboardSnapshot(const JSONObject& params) {
    const ActionPhaseTimings::Phase phase("observeBefore");
    return remembered(
        store_.currentKeyboardSnapshot(params, [this](const JSONObject& fresh) { return observe(fresh); }));
}

// The clock is read after the observation is complete, so notices sent while the tree was being
// read fall before the action's start. The end time is not touched here; beginAction clears it.
Snapshot AppStateObserver::remembered(Snapshot snapshot) {
    actedOn_ = snapshot;
    actionStartedAt_ = platform_.clock().now();
    return snapshot;
}

AppStateObserver::UnchangedCopiesKept::UnchangedCopiesKept(AppStateObserver& observer) : observer_(observer) {
    // Without notices nothing tells a copy that has changed from one that has not.
    if (observer_.platform_.applicationActivity()) observer_.platform_.accessibility().keepUnchangedCopies(true);
}

// Runs on every way out of the scope, exceptions included, so the mode does not outlast the
// action. The observer must outlive this guard, which holds a reference to it.
AppStateObserver::UnchangedCopiesKept::~UnchangedCopiesKept() {
    observer_.platform_.accessibility().keepUnchangedCopies(false);
}

// Call this before the action's first snapshot. The end time is set only while empty, so a
// leftover one would make the new action settle against the previous action's end. The start time
// needs no reset: it is read only when actedOn_ is set, and both are set together.
void AppStateObserver::beginAction() {
    actedOn_.reset();
    actionEndedAt_.reset();
}

std::chrono::nanoseconds AppStateObserver::waitUntilActedOnSettled(std::chrono::nanoseconds quiet) {
    platform::ApplicationActivity* activity = platform_.applicationActivity();
    if (!activity || !actedOn_) return std::chrono::nanoseconds::zero();
    platform::Clock& clock = platform_.clock();
    // Only the first wait fixes the end of the action. Later waits, after each read, measure from
    // the same moment instead of starting over.
    if (!actionEndedAt_) actionEndedAt_ = clock.now();
    const int pid = actedOn_->app.pid;
    // Without notices to wake on, short sleeps see a late one in time.
    constexpr std::chrono::milliseconds pollInterval{20};
    return core::ApplicationSettling::settle(
        actionStartedAt_, *actionEndedAt_, [&] { return clock.now(); },
        [&](std::optional<std::chrono::nanoseconds> after, std::chrono::nanoseconds until) {
            if (activity->canWaitForNotices()) {
                // With no earlier notice to wait past, the smallest possible time stands in, which
                // no notice can precede.
                activity->waitForNotice(pid, after.value_or(std::chrono::nanoseconds::min()), until);
                return;
            }
            // Never sleeps past `until`: with 50 ms left the pause is 20 ms, with 7 ms left it is
            // 7 ms.
            const std::chrono::nanoseconds pause = std::min<std::chrono::nanoseconds>(until - clock.now(), pollInterval);
            clock.sleep(std::chrono::duration_cast<std::chrono::microseconds>(pause));
        },
        [&] { return core::ApplicationSettling::Activity{activity->lastNotice(pid), activity->loadingSince(pid)}; },
        quiet);
}

Snapshot AppStateObserver::observeSettled(const JSONObject& params) {
    using core::ApplicationSettling;
    platform::ApplicationActivity* activity = platform_.applicationActivity();
    platform::Clock& clock = platform_.clock();
    // Dereferences both `activity` and actedOn_, so it may run only once `watched` is known to be
    // true; the && and the early return below see to that.
    const auto activityNow = [&] {
        const int pid = actedOn_->app.pid;
        return ApplicationSettling::Activity{activity->lastNotice(pid), activity->loadingSince(pid)};
    };
    std::optional<std::chrono::nanoseconds> changedSince;
    for (int reads = 1;; ++reads) {
        {
            const ActionPhaseTimings::Phase phase("settle");
            waitUntilActedOnSettled(ApplicationSettling::readAfterQuiet);
        }
        // Worked out after the wait, because the first wait is what sets actionEndedAt_.
        const bool watched = activity && actedOn_ && actionEndedAt_;
        // What the action's own read-backs left behind, or the read found
        // changed, is not what the application shows now.
        if (watched && ApplicationSettling::readsAfresh(changedSince.value_or(*actionEndedAt_), activityNow())) {
            // In the first round the mark compared against is the action's end; in later rounds it
            // is the moment the previous read began.
            platform_.accessibility().forgetReadCopies();
        }
        // Taken before the read, so that a notice arriving in the middle of the walk counts as
        // later than it.
        const std::chrono::nanoseconds readBegan = clock.now();
        Snapshot snapshot = [&] {
            const ActionPhaseTimings::Phase phase("observeAfter");
            return observe(params);
        }();
        if (!watched) return snapshot;
        {
            const ActionPhaseTimings::Phase phase("settle");
            waitUntilActedOnSettled(ApplicationSettling::quietPeriod);
        }
        // The loop has no limit of its own: it ends when this answers false or observe throws. The
        // number of reads, starting at 1, is passed so the decision can depend on it.
        if (!ApplicationSettling::changedDuringRead(*actionEndedAt_, readBegan, clock.now(), reads, activityNow())) {
            return snapshot;
        }
        changedSince = readBegan;
    }
}

} // namespace quillonix
