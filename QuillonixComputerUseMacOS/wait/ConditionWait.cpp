/*
 * Blocks until a condition on an application's window or window list holds or the timeout ends,
 * then answers with the state at that point. Parameters are read and the application resolved
 * first; core::ConditionWaiting then drives two lambdas, `check` for the condition and
 * `waitForNotice` for the pause between checks. The lambdas share `latest`, `windowError` and
 * `treeBefore` by reference, and the code after the wait builds its answer from what they left
 * there. A timeout is reported as "met": false rather than raised, unless the window itself is
 * gone.
 */
#include "wait/ConditionWait.h"

#include "QuillonixComputerUseMacOSCore/ConditionWaiting.h"
#include "QuillonixComputerUseMacOSCore/WaitConditionMatching.h"
#include "platform/ApplicationActivity.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"
#include "snapshot/TreeChangeReplies.h"
#include "wait/WaitRequest.h"
#include "windows/AppDiscovery.h"
#include "windows/ListWindows.h"

#include <algorithm>
#include <set>

namespace quillonix {

namespace {

using core::WaitConditionMatching;
using Until = WaitRequest::Until;

bool jsonTrue(const JSONObject& params, const char* name) {
    const auto found = params.find(name);
    if (found == params.end()) return false;
    const bool* value = found->second.boolean();
    return value != nullptr && *value;
}

// The element's role, role description, title, label and link text, as the
// tree walk keeps them in its signature (fields split by U+001F).
WaitConditionMatching::ElementFacts elementFacts(const std::string& signature) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = signature.find('\x1F', start);
        fields.push_back(signature.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Padding to five fields keeps the fixed indexes below valid for a short signature; URL and
    // actions, which come later, are ignored.
    fields.resize(std::max<std::size_t>(fields.size(), 5));
    return {fields[0], fields[1], {fields[2], fields[3], fields[4]}};
}

bool shows(const Snapshot& snapshot, const WaitRequest& request) {
    // A text condition takes precedence: role and name are looked at only when the text is empty.
    if (!request.text.empty()) return WaitConditionMatching::treeContainsText(snapshot.treeText, request.text);
    return std::any_of(snapshot.elements.begin(), snapshot.elements.end(), [&](const auto& entry) {
        return WaitConditionMatching::elementMatches(elementFacts(entry.second->signature), request.role, request.name);
    });
}

// These two codes are treated as a state of the window that a wait can outlast; other errors end
// the wait.
bool windowGone(const ProviderError& error) {
    return error.code() == "window_not_found" || error.code() == "app_not_found";
}

std::set<std::uint32_t> windowIds(platform::Platform& platform, const AppDescriptor& app) {
    std::set<std::uint32_t> ids;
    const nlohmann::json listed = listWindowsResult(platform, app);
    if (listed.contains("windows") && listed["windows"].is_array()) {
        for (const nlohmann::json& window : listed["windows"]) {
            if (window.contains("id") && window["id"].is_number_integer()) ids.insert(window["id"].get<std::uint32_t>());
        }
    }
    return ids;
}

} // namespace

ConditionWait::ConditionWait(platform::Platform& platform, AppStateObserver& observer, SnapshotStore& store,
                             const TreeChangeReplies& sentTrees)
    : platform_(platform), observer_(observer), store_(store), sentTrees_(sentTrees) {}

nlohmann::json ConditionWait::wait(const JSONObject& params) {
    const std::string query = requiredString(params, "app");
    // Called only for its check: an overlong session or worktree is refused now instead of after
    // the whole wait.
    SnapshotStore::snapshotNamespace(params);
    const WaitRequest request = WaitRequest::read(params);
    const std::optional<std::uint32_t> windowId = requestedWindowId(params);
    const std::optional<std::int64_t> windowIndex = requestedWindowIndex(params);
    const AppDescriptor app = AppDiscovery(platform_).resolveApp(query);
    platform::Clock& clock = platform_.clock();

    const bool watchesWindows = request.until == Until::windowOpens || request.until == Until::windowCloses;
    // Taken before the first check, since later lists are compared with it.
    const std::set<std::uint32_t> windowsBefore = watchesWindows ? windowIds(platform_, app) : std::set<std::uint32_t>{};
    std::optional<Snapshot> latest;
    std::optional<ProviderError> windowError;
    std::optional<std::string> treeBefore;
    const auto read = [&] {
        try {
            // After a read that returns, exactly one of `latest` and `windowError` is set.
            latest = observer_.buildSnapshot(app, false, windowId, windowIndex, false);
            windowError.reset();
        } catch (const ProviderError& error) {
            if (!windowGone(error)) throw;
            latest.reset();
            windowError = error;
        }
    };
    const auto check = [&]() -> bool {
        if (watchesWindows) {
            const std::set<std::uint32_t> now = windowIds(platform_, app);
            const std::set<std::uint32_t>& larger = request.until == Until::windowOpens ? now : windowsBefore;
            const std::set<std::uint32_t>& smaller = request.until == Until::windowOpens ? windowsBefore : now;
            // Looks for an id on one side only, not at the counts. With {3, 5} before and {5, 8}
            // now, both windowOpens (8) and windowCloses (3) are met.
            return std::any_of(larger.begin(), larger.end(), [&](std::uint32_t id) { return !smaller.count(id); });
        }
        read();
        // A window that is gone shows nothing, which satisfies "disappears"; the other conditions
        // keep waiting in case it comes back.
        if (!latest) return request.until == Until::disappears;
        switch (request.until) {
        case Until::appears: return shows(*latest, request);
        case Until::disappears: return !shows(*latest, request);
        case Until::treeChanges:
            // Set once, at the first successful read, and then kept. If the client's last tree
            // already differs from the window, the condition is met on that first check.
            if (!treeBefore) {
                // What the client saw last is what a change is a change from;
                // without it, the window as the wait found it.
                treeBefore = sentTrees_.lastSentTree(params, app.pid, latest->windowId).value_or(latest->treeText);
            }
            return latest->treeText != *treeBefore;
        default: return false;
        }
    };
    platform::ApplicationActivity* activity = platform_.applicationActivity();
    const auto waitForNotice = [&](std::chrono::nanoseconds after,
                                   std::chrono::nanoseconds until) -> std::optional<std::chrono::nanoseconds> {
        if (activity && activity->canWaitForNotices()) return activity->waitForNotice(app.pid, after, until);
        // Without notices the time is slept away instead; a deadline already passed gives zero or
        // less and skips the sleep.
        const std::chrono::nanoseconds left = until - clock.now();
        if (left > std::chrono::nanoseconds::zero()) {
            clock.sleep(std::chrono::duration_cast<std::chrono::microseconds>(left));
        }
        return activity ? activity->waitForNotice(app.pid, after, until) : std::nullopt;
    };

    const core::ConditionWaiting::Outcome outcome =
        core::ConditionWaiting::wait(request.timeout, [&] { return clock.now(); }, check, waitForNotice);

    // Window conditions build no snapshot while waiting, and a missing window gets one more try,
    // so the answer can show what is there now.
    if (watchesWindows || !latest) read();
    nlohmann::json result;
    if (latest && !jsonTrue(params, "noScreenshot")) {
        // The answer carries the screenshot of that moment.
        try {
            result = observer_.renderSnapshot(observer_.observe(params));
        } catch (const ProviderError& error) {
            // The window may close between the last check and this observation; the result then
            // stays null and the snapshot already read is used below.
            if (!windowGone(error)) throw;
        }
    }
    if (result.is_null() && latest) {
        // Remembered here so that a later action can check its element numbers against the tree
        // this answer shows.
        store_.rememberSnapshot(query, app, latest->withoutScreenshot(), params, windowIndex);
        result = observer_.renderSnapshot(*latest);
    }
    if (result.is_null()) {
        // The window the wait watched is gone: an answer only when that is
        // what it waited for.
        if (!outcome.met && windowError) throw *windowError;
        result = {{"snapshot", nullptr}, {"screenshot", nullptr}};
    }
    // Added last because the branches above replace the whole result.
    result["wait"] = {
        {"met", outcome.met},
        {"until", WaitRequest::untilName(request.until)},
        {"waitedMs", std::chrono::duration_cast<std::chrono::milliseconds>(outcome.waited).count()},
    };
    return result;
}

} // namespace quillonix
