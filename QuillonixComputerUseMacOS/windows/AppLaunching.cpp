/*
 * Starts an application by launcher name, or through the default handler of an address or file,
 * and reports the window that appears. launchApp and open differ only in how they find the
 * launcher entry; both validate the parameters and refuse blocked entries before handing over to
 * startAndAwaitWindow. That method compares the on-screen windows before and after the launch,
 * polling until a new one shows or the time runs out. A launch that shows no window is still
 * answered normally, with windowShown false.
 */
#include "windows/AppLaunching.h"

#include "QuillonixComputerUseMacOSCore/OpenTargetRule.h"
#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "windows/AppDiscovery.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quillonix {
namespace {

using json = nlohmann::json;
using core::UnicodeText;

// One window record after validation. bounds holds only those of x, y, width and height that the
// record gave as numbers, so it may be empty.
struct ShownWindow {
    std::uint32_t id = 0;
    int ownerPid = 0;
    std::string title;
    json bounds = json::object();
};

// The layer-0 windows on screen, front to back; a record that does not read
// as one is skipped.
std::vector<ShownWindow> shownWindows(platform::WindowServer& windowServer) {
    std::vector<ShownWindow> windows;
    const std::optional<json> records = windowServer.copyWindowInfo(
        platform::windowlist::optionOnScreenOnly | platform::windowlist::excludeDesktopElements, 0);
    // A failed or malformed read counts as no windows, so a poll that meets one simply tries again
    // at the next interval.
    if (!records || !records->is_array()) return windows;
    for (const json& record : *records) {
        if (!record.is_object()) continue;
        const auto number = record.find(platform::windowinfo::number);
        const auto owner = record.find(platform::windowinfo::ownerPID);
        const auto layer = record.find(platform::windowinfo::layer);
        // The id is range-checked as a 64-bit number before it is narrowed to 32 bits; otherwise a
        // larger value would wrap and could pass for another window's id.
        if (number == record.end() || !number->is_number_integer() || number->get<std::int64_t>() <= 0 ||
            number->get<std::int64_t>() > 0xFFFFFFFFLL || owner == record.end() || !owner->is_number_integer()) {
            continue;
        }
        // A record without a layer is kept; only one whose layer is not a number or differs from 0
        // is dropped.
        if (layer != record.end() && (!layer->is_number() || layer->get<double>() != 0)) continue;
        ShownWindow window{static_cast<std::uint32_t>(number->get<std::int64_t>()), owner->get<int>(), "", json::object()};
        if (const auto name = record.find(platform::windowinfo::name); name != record.end() && name->is_string()) {
            window.title = name->get<std::string>();
        }
        if (const auto bounds = record.find(platform::windowinfo::bounds); bounds != record.end() && bounds->is_object()) {
            // Pairs the window server's key with the lowercase key used in the answer.
            static constexpr std::pair<const char*, const char*> members[] = {
                {"X", "x"}, {"Y", "y"}, {"Width", "width"}, {"Height", "height"}};
            for (const auto& [key, member] : members) {
                if (const auto value = bounds->find(key); value != bounds->end() && value->is_number()) {
                    window.bounds[member] = value->get<double>();
                }
            }
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

bool sameLauncherName(const std::string& a, const std::string& b) { return UnicodeText::caseInsensitiveEquals(a, b); }

// Whether a running application is the launcher entry's, by the names both
// know it by.
bool isEntryApplication(const platform::RunningApplication& application, const platform::LaunchableApplication& entry) {
    // The entry's id is compared with the bundle identifier and the other identities, its name
    // only with the localized name. An empty entry name is skipped, since it would match an
    // application that has no name either.
    if (application.bundleIdentifier && sameLauncherName(*application.bundleIdentifier, entry.id)) return true;
    if (!entry.name.empty() && sameLauncherName(application.localizedName, entry.name)) return true;
    return std::any_of(application.otherIdentities.begin(), application.otherIdentities.end(),
                       [&](const std::string& identity) { return sameLauncherName(identity, entry.id); });
}

// Looks at all the names the entry carries, so an entry is refused even when the caller's own
// query gave no sign of it.
void refuseBlockedEntry(const platform::LaunchableApplication& entry) {
    if (const auto blocked = AppDiscovery::blockedIdentity(entry.id, entry.name, entry.otherIdentities)) {
        throw ProviderError::coded("app_blocked", "app '" + *blocked + "' is blocked for safety");
    }
}

std::chrono::nanoseconds requestedWindowWait(const JSONObject& params) {
    const std::optional<double> seconds = numberIfPresent(params, "timeout");
    if (!seconds) return AppLaunching::defaultWindowWait;
    // Zero is refused here, and the longest wait itself is allowed. The finite check matters
    // because NaN would slip through both comparisons.
    if (!std::isfinite(*seconds) || *seconds <= 0 || *seconds > AppLaunching::longestWindowWait.count()) {
        throw ProviderError::coded("invalid_argument", "timeout must be a number of seconds above 0 and at most " +
                                                           std::to_string(AppLaunching::longestWindowWait.count()));
    }
    // 0.5 becomes 500000000 nanoseconds. The range check above keeps the product far inside 64
    // bits.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(*seconds * 1e9));
}

} // namespace

AppLaunching::AppLaunching(platform::Platform& platform) : platform_(platform) {}

json AppLaunching::launchApp(const JSONObject& params) {
    const std::string query = UnicodeText::trimmed(requiredString(params, "app"));
    if (query.empty()) throw ProviderError::coded("invalid_argument", "app query must not be empty");
    // Refused before the launcher is consulted, so that nothing can start it.
    if (const auto blocked = AppDiscovery::blockedIdentity(std::nullopt, query, {})) {
        throw ProviderError::coded("app_blocked", "app '" + *blocked + "' is blocked for safety");
    }
    // Read before the launcher is searched, so that a bad timeout fails before anything has been
    // started.
    const std::chrono::nanoseconds wait = requestedWindowWait(params);
    const std::vector<platform::LaunchableApplication> entries = platform_.workspace().launchableApplications();
    const auto matches = [&](const platform::LaunchableApplication& entry) {
        // The suffix is added to the entry's id, not cut from the query, so "firefox" and
        // "firefox.desktop" both find the entry with id "firefox".
        return sameLauncherName(entry.id, query) || sameLauncherName(entry.id + ".desktop", query);
    };
    // All ids are tried before any name, so an entry whose id matches wins over an earlier one
    // that merely has the query as its name.
    auto found = std::find_if(entries.begin(), entries.end(), matches);
    if (found == entries.end()) {
        found = std::find_if(entries.begin(), entries.end(),
                             [&](const platform::LaunchableApplication& entry) { return sameLauncherName(entry.name, query); });
    }
    if (found == entries.end()) {
        throw ProviderError::coded("app_not_found", "no application '" + query + "' in the desktop's launcher");
    }
    // Needed besides the check on the query: a harmless-looking name can lead to an entry whose id
    // or other identity is blocked.
    refuseBlockedEntry(*found);
    return startAndAwaitWindow(*found, std::nullopt, wait);
}

json AppLaunching::open(const JSONObject& params) {
    const std::string target = requiredString(params, "target");
    // The result holds either a refusal with its message or the accepted address. From here on
    // only accepted.uri is used, never the raw target.
    const auto checked = core::OpenTargetRule::check(target);
    if (const auto* refused = std::get_if<core::OpenTargetRule::Refused>(&checked)) {
        throw ProviderError::coded("invalid_argument", refused->message);
    }
    const auto& accepted = std::get<core::OpenTargetRule::Accepted>(checked);
    const std::chrono::nanoseconds wait = requestedWindowWait(params);
    // Only files have a content type to look up. This has to precede the launch, as the handler of
    // a program or launcher file might run it.
    if (accepted.scheme == "file") {
        const std::optional<std::string> type = platform_.workspace().contentType(accepted.uri);
        if (type && core::OpenTargetRule::isRunnableContentType(*type)) {
            throw ProviderError::coded("invalid_argument", "'" + *type +
                                                               "' files are programs or launchers; open never runs "
                                                               "them (open a folder or a document instead)");
        }
    }
    const std::optional<platform::LaunchableApplication> handler = platform_.workspace().defaultHandler(accepted.uri);
    if (!handler) {
        throw ProviderError::coded("app_not_found",
                                   "no application on this desktop opens " + accepted.scheme + " addresses" +
                                       (accepted.scheme == "file" ? " of this type" : ""));
    }
    // The caller names a target and not an application, so the handler is first known here, and
    // this is where a blocked one is stopped.
    refuseBlockedEntry(*handler);
    json answer = startAndAwaitWindow(*handler, accepted.uri, wait);
    answer["target"] = accepted.uri;
    return answer;
}

json AppLaunching::startAndAwaitWindow(const platform::LaunchableApplication& entry,
                                       const std::optional<std::string>& uri, std::chrono::nanoseconds wait) {
    platform::Workspace& workspace = platform_.workspace();
    platform::Clock& clock = platform_.clock();
    // Must be taken before the launch: a window that opened quickly would otherwise count as an
    // old one and never be recognized as new.
    std::set<std::uint32_t> before;
    for (const ShownWindow& window : shownWindows(platform_.windowServer())) before.insert(window.id);

    const platform::LaunchOutcome outcome = workspace.launch(entry.id, uri);
    if (!outcome.started) {
        throw ProviderError::coded("accessibility_error", "could not start '" + entry.name + "': " + outcome.failure);
    }

    const auto started = clock.now();
    // Set once, when the launched process is first seen to be gone, so that the grace period runs
    // from that moment and is not renewed at each poll.
    std::optional<std::chrono::nanoseconds> exitedAt;
    std::optional<ShownWindow> shown;
    bool isNew = false;
    while (true) {
        const std::vector<ShownWindow> windows = shownWindows(platform_.windowServer());
        std::optional<ShownWindow> fresh;
        // Among windows not there before, one owned by the launched process is preferred; failing
        // that, the frontmost new one is taken, because the window may belong to a different
        // process than the one started. Such a window ends the wait at once, without holding out
        // for a better match.
        for (const ShownWindow& window : windows) {
            if (before.count(window.id)) continue;
            if (outcome.pid && window.ownerPid == *outcome.pid) {
                fresh = window;
                break;
            }
            if (!fresh) fresh = window;
        }
        if (fresh) {
            shown = fresh;
            isNew = true;
            break;
        }
        const auto now = clock.now();
        if (outcome.pid && !exitedAt && !workspace.isProcessAlive(*outcome.pid)) exitedAt = now;
        // Tested after the windows are read, so they are looked at least once however short the
        // wait. With the default of 15 seconds, a process found gone after 1 second ends the loop
        // at about 3 seconds. Without a pid the exit cannot be noticed and only the full wait
        // applies.
        if (now - started >= wait || (exitedAt && now - *exitedAt >= handOffGrace)) break;
        clock.sleep(std::chrono::duration_cast<std::chrono::microseconds>(windowPollInterval));
    }
    if (!shown) {
        // No new window: the launch went to a copy already running, which
        // showed its window again (or one that was there all along).
        for (const ShownWindow& window : shownWindows(platform_.windowServer())) {
            // The owner may have vanished since the windows were read, so it is tested before its
            // names are compared. The list runs front to back, which makes the frontmost matching
            // window the answer; newWindow stays false for it.
            const auto owner = workspace.runningApplication(window.ownerPid);
            if ((outcome.pid && window.ownerPid == *outcome.pid) || (owner && isEntryApplication(*owner, entry))) {
                shown = window;
                break;
            }
        }
    }

    json answer = {
        {"launched", {{"id", entry.id}, {"name", entry.name}, {"pid", outcome.pid ? json(*outcome.pid) : json(nullptr)}}},
        {"windowShown", shown.has_value()},
        {"newWindow", isNew},
        {"app", nullptr},
        {"window", nullptr},
    };
    if (shown) {
        // If the owner is no longer known to the workspace, app stays null while the window is
        // still reported. The app described is the window's owner, whose pid can differ from the
        // one under launched.
        if (const auto owner = workspace.runningApplication(shown->ownerPid)) {
            AppDescriptor descriptor{owner->localizedName, owner->bundleIdentifier, owner->pid, *owner};
            answer["app"] = AppDiscovery::summary(descriptor);
        }
        answer["window"] = {{"id", shown->id}, {"title", shown->title}, {"bounds", shown->bounds}};
    }
    return answer;
}

} // namespace quillonix
