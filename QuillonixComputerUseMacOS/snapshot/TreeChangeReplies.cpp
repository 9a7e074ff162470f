/*
 * Swaps the full tree text of an outgoing observation for a list of line changes when the request
 * asks for it and a fresh tree of the same window is on record. `shape` builds a record of the
 * current tree, compares it with the one held under the same key, and stores the new one last,
 * whether or not changes were asked for. `lastSentTree` reads the same map under the same window
 * and expiry tests, so both agree on what the client last received.
 */
#include "snapshot/TreeChangeReplies.h"

#include "QuillonixComputerUseMacOSCore/ComputerSnapshotCachePolicy.h"
#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"
#include "platform/Clock.h"
#include "snapshot/SnapshotStore.h"

#include <algorithm>
#include <utility>

namespace quillonix {

namespace {

using json = nlohmann::json;
using core::TreeTextChange;
using core::TreeTextChanges;

// Positions count from 1 here, as a person counts lines.
json changeJSON(const TreeTextChange& change) {
    if (change.isRenumbering()) {
        return {{"line", change.line + 1}, {"count", change.renumberedCount}, {"renumberedBy", change.renumberedBy}};
    }
    return {{"line", change.line + 1}, {"removed", change.removed}, {"added", change.added}};
}

std::string lastLine(const std::string& text) {
    // A text of one line has no feed and comes back whole; "a\nb" gives "b".
    const std::size_t feed = text.rfind('\n');
    return feed == std::string::npos ? text : text.substr(feed + 1);
}

} // namespace

TreeChangeReplies::TreeChangeReplies(platform::Clock& clock) : clock_(clock) {}

bool TreeChangeReplies::changesOnlyRequested(const JSONObject& params) {
    const auto found = params.find("changesOnly");
    if (found == params.end()) return false;
    // A member that is not a boolean gives null here and counts as false, so "changesOnly": 1
    // still gets the full tree.
    const bool* value = found->second.boolean();
    return value != nullptr && *value;
}

void TreeChangeReplies::shape(json& result, const JSONObject& params) {
    if (!result.is_object()) return;
    const auto snapshotMember = result.find("snapshot");
    if (snapshotMember == result.end() || !snapshotMember->is_object()) return;
    json& snapshot = *snapshotMember;
    const auto tree = snapshot.find("treeText");
    if (tree == snapshot.end() || !tree->is_string()) return;
    const json* pid = snapshot.contains("app") ? &snapshot["app"]["pid"] : nullptr;
    const json* windowId = snapshot.contains("window") ? &snapshot["window"]["id"] : nullptr;
    if (!pid || !pid->is_number_integer() || !windowId || !windowId->is_number_integer() ||
        !snapshot["id"].is_string()) {
        return;
    }

    const std::string key = keyOf(params, pid->get<std::int64_t>());
    // Copies the full text now, because the member may be erased below while the next comparison
    // still needs it. The clock is read once, so the age test and the stored time agree.
    Sent now{windowId->get<std::uint32_t>(), snapshot["id"].get<std::string>(), tree->get<std::string>(), clock_.now()};
    const auto previous = sent_.find(key);
    const bool usable = previous != sent_.end() &&
                        !core::ComputerSnapshotCachePolicy::isExpired(previous->second.at, now.at);

    if (changesOnlyRequested(params)) {
        std::string reason;
        if (!usable) {
            reason = "no_previous_observation";
        } else if (previous->second.windowId != now.windowId) {
            reason = "window_changed";
        } else {
            // No value from `between` is treated like a change list too large to be worth sending:
            // the full tree stays and the reason says so.
            const auto changes = TreeTextChanges::between(previous->second.treeText, now.treeText);
            if (!changes || !TreeTextChanges::worthSending(*changes, now.treeText)) {
                reason = "most_of_tree_changed";
            } else {
                json list = json::array();
                for (const TreeTextChange& change : *changes) list.push_back(changeJSON(change));
                snapshot["treeChanges"] = {
                    {"basedOn", previous->second.snapshotId},
                    {"changes", std::move(list)},
                    {"lineCount", TreeTextChanges::lines(now.treeText).size()},
                    {"focusedLine", lastLine(now.treeText)},
                };
                // Either the text or the changes go out, not both; "fullTreeReason" is set only
                // when changes were requested and the text stayed.
                snapshot.erase("treeText");
            }
        }
        if (!reason.empty()) snapshot["fullTreeReason"] = reason;
    }
    // Must come after the comparison, since storing under the same key overwrites the entry
    // `previous` points to.
    remember(key, std::move(now));
}

std::string TreeChangeReplies::keyOf(const JSONObject& params, std::int64_t pid) {
    return SnapshotStore::snapshotNamespace(params) + "\x1F" + std::to_string(pid);
}

std::optional<std::string> TreeChangeReplies::lastSentTree(const JSONObject& params, int pid,
                                                           std::uint32_t windowId) const {
    const auto found = sent_.find(keyOf(params, pid));
    // The key holds no window, so a process has one record per namespace, and a reply about
    // another window replaces it.
    if (found == sent_.end() || found->second.windowId != windowId ||
        core::ComputerSnapshotCachePolicy::isExpired(found->second.at, clock_.now())) {
        return std::nullopt;
    }
    return found->second.treeText;
}

void TreeChangeReplies::remember(const std::string& key, Sent sent) {
    sent_[key] = std::move(sent);
    // Overwriting a key does not grow the map; a 33rd key pushes out the record with the earliest
    // send time.
    while (sent_.size() > maximumRemembered) {
        const auto oldest = std::min_element(sent_.begin(), sent_.end(),
                                             [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
        sent_.erase(oldest);
    }
}

} // namespace quillonix
