/*
 * Remembers recent snapshots under many keys and checks an action's element numbers against them.
 * One map leads from each key to a shared snapshot; a list, oldest first, records which keys each
 * snapshot went in under, and pruning works from its front. The request's session or worktree
 * keeps the keys of different callers apart. An action's check looks up the old snapshot before
 * observing, because the observation may store its result under the same keys.
 */
#include "snapshot/SnapshotStore.h"

#include "QuillonixComputerUseMacOSCore/ComputerSnapshotCachePolicy.h"
#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "platform/Clock.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"

#include <array>
#include <limits>
#include <vector>

namespace quillonix {

namespace {

using core::UnicodeText;

constexpr const char* defaultNamespace = "default";

// A missing name, a value that is not text and an empty text all count as not given.
std::optional<std::string> nonEmptyText(const JSONObject& params, const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end()) return std::nullopt;
    const std::string* text = found->second.string();
    if (text == nullptr || text->empty()) return std::nullopt;
    return *text;
}

// Every key goes in under the namespace; the default namespace also keeps
// the bare key, so requests that never name a session share one store.
class KeyWriter {
public:
    explicit KeyWriter(std::string ns) : ns_(std::move(ns)) {}
    bool isDefault() const { return ns_ == defaultNamespace; }
    // Only the key is lowercased, not the namespace: in session "A" the key "Notes" becomes
    // "session:A:notes", and session "a" stays separate.
    std::string namespaced(const std::string& key) const { return ns_ + ":" + UnicodeText::lowercased(key); }
    // Bare (default namespace only), then namespaced.
    std::vector<std::string> both(const std::string& key) const {
        // In the default namespace "window-id:7" gives "window-id:7" and "default:window-id:7". A
        // named session gets only its prefixed key, so it cannot overwrite the shared bare one.
        if (isDefault()) return {key, namespaced(key)};
        return {namespaced(key)};
    }

private:
    std::string ns_;
};

} // namespace

SnapshotStore::SnapshotStore(platform::Clock& clock) : clock_(clock) {}

// A session wins over a worktree, and the prefixes keep a session and a worktree of the same name
// apart. The length limit counts bytes and covers both names, even when the session alone is used.
std::string SnapshotStore::snapshotNamespace(const JSONObject& params) {
    // Each snapshot is stored under a dozen keys and 32 are kept: a name of a
    // few megabytes would hold gigabytes for two minutes.
    for (const char* name : {"session", "worktree"}) {
        if (const std::optional<std::string> text = nonEmptyText(params, name); text && text->size() > maximumNamespaceBytes) {
            throw ProviderError::coded("invalid_argument", std::string(name) + " must be at most " +
                                                               std::to_string(maximumNamespaceBytes) +
                                                               " bytes long");
        }
    }
    if (auto session = nonEmptyText(params, "session")) return "session:" + *session;
    if (auto worktree = nonEmptyText(params, "worktree")) return "worktree:" + *worktree;
    return defaultNamespace;
}

// Query "Notes" with index 2 gives "notes#windowIndex:2". Storing and lookup both build the key
// here, so they cannot drift apart.
std::string SnapshotStore::snapshotWindowIndexKey(const std::string& query, std::int64_t windowIndex) {
    return UnicodeText::lowercased(query) + "#windowIndex:" + std::to_string(windowIndex);
}

void SnapshotStore::rememberSnapshot(const std::string& query, const AppDescriptor& app, const Snapshot& snapshot,
                                     const JSONObject& params, std::optional<std::int64_t> windowIndex) {
    std::vector<std::string> aliases;
    // A missing bundle identifier becomes an empty text and is dropped. A query equal to the app's
    // name gives the same alias twice, which is harmless because both write the same map slot.
    for (const std::string& alias :
         std::array<std::string, 4>{query, app.name, app.bundleId.value_or(""), "pid:" + std::to_string(app.pid)}) {
        if (!alias.empty()) aliases.push_back(UnicodeText::lowercased(alias));
    }
    const KeyWriter writer(snapshotNamespace(params));
    const std::string windowKey = "window-id:" + std::to_string(snapshot.windowId);

    std::vector<std::string> keys = writer.both(windowKey);
    if (windowIndex) {
        for (std::string& key : writer.both("window-index:" + std::to_string(*windowIndex))) keys.push_back(key);
    }
    for (const std::string& alias : aliases) {
        // Alias "notes" with window 7 and index 2 gives "notes", "notes#window:7" and
        // "notes#windowIndex:2". The plain alias therefore leads to the window observed last.
        std::vector<std::string> aliasKeys = {alias, alias + "#window:" + std::to_string(snapshot.windowId)};
        if (windowIndex) aliasKeys.push_back(snapshotWindowIndexKey(alias, *windowIndex));
        if (writer.isDefault()) keys.insert(keys.end(), aliasKeys.begin(), aliasKeys.end());
        for (const std::string& key : aliasKeys) keys.push_back(writer.namespaced(key));
    }

    // One copy serves all keys. A slot that is overwritten lets go of its older snapshot, which
    // lives on while another key still holds it.
    const auto stored = std::make_shared<const Snapshot>(snapshot);
    for (const std::string& key : keys) snapshots_[key] = stored;
    // The keys are moved away here, so the map must be filled first. The new entry goes in before
    // pruning and counts towards the size the policy sees.
    entries_.push_back(CachedSnapshotEntry{snapshot.id, std::move(keys), clock_.now()});
    pruneSnapshotCache();
}

void SnapshotStore::pruneSnapshotCache() {
    const std::chrono::nanoseconds now = clock_.now();
    while (!entries_.empty()) {
        const CachedSnapshotEntry& oldest = entries_.front();
        // Entries are appended as they are created, so the first one the policy keeps ends the
        // search.
        if (!core::ComputerSnapshotCachePolicy::shouldPrune(entries_.size(), oldest.createdAt, now)) break;
        for (const std::string& key : oldest.keys) {
            const auto found = snapshots_.find(key);
            // A newer snapshot may have taken over the key. If A and B were both stored under
            // "notes", removing A leaves "notes" with B and erases only the keys that still lead
            // to A.
            if (found != snapshots_.end() && found->second->id == oldest.snapshotId) snapshots_.erase(found);
        }
        entries_.pop_front();
    }
}

std::optional<Snapshot> SnapshotStore::find(const std::string& key) const {
    const auto found = snapshots_.find(key);
    if (found == snapshots_.end()) return std::nullopt;
    // Answers a copy, so it stays valid when pruning or a newer observation replaces the slot.
    return *found->second;
}

std::optional<std::string> SnapshotStore::snapshotIdAt(const std::string& key) const {
    const auto found = snapshots_.find(key);
    if (found == snapshots_.end()) return std::nullopt;
    return found->second->id;
}

// Goes by window id first, then window index, then the app alone. A request that names a window
// does not fall back to the app's latest snapshot.
std::optional<Snapshot> SnapshotStore::lookup(const JSONObject& params) const {
    const std::optional<std::string> app = nonEmptyText(params, "app");
    if (!app) return std::nullopt;
    const std::string query = UnicodeText::lowercased(*app);
    const KeyWriter writer(snapshotNamespace(params));

    std::vector<std::string> keys;
    const auto tryKey = [&](const std::string& key) {
        keys.push_back(writer.namespaced(key));
        if (writer.isDefault()) keys.push_back(key);
    };
    if (const std::optional<std::uint32_t> windowId = requestedWindowId(params)) {
        // This key has no app in it, so the window is found even if the app is now named
        // differently than when it was stored.
        tryKey("window-id:" + std::to_string(*windowId));
        tryKey(query + "#window:" + std::to_string(*windowId));
    } else if (const std::optional<std::int64_t> windowIndex = requestedWindowIndex(params)) {
        tryKey("window-index:" + std::to_string(*windowIndex));
        tryKey(snapshotWindowIndexKey(query, *windowIndex));
    } else {
        tryKey(query);
    }
    for (const std::string& key : keys) {
        if (std::optional<Snapshot> found = find(key)) return found;
    }
    return std::nullopt;
}

Snapshot SnapshotStore::currentSnapshot(const JSONObject& params, const Observe& observe) {
    // Lookup does not check age, so expired snapshots have to go first.
    pruneSnapshotCache();
    const std::optional<Snapshot> cached = lookup(params);

    JSONObject freshParams = params;
    freshParams["noScreenshot"] = JSONValue{true};
    Snapshot current = observe(freshParams);

    std::vector<std::int64_t> requested;
    for (const char* key : {"elementIndex", "fromElementIndex", "toElementIndex"}) {
        if (const std::optional<std::int64_t> index = optionalInteger(params, key)) requested.push_back(*index);
    }
    // Without element numbers there is nothing to compare, so no earlier snapshot is needed.
    if (requested.empty()) return current;
    if (!cached) {
        throw ProviderError::coded("element_not_found",
                                   "element indexes require a fresh get-app-state snapshot for this app/window");
    }
    const auto record = [](const Snapshot& snapshot, std::int64_t index) -> const ElementRecord* {
        // Checked before narrowing to int: 4294967297 would otherwise turn into 1 and match the
        // wrong element.
        if (index < std::numeric_limits<int>::min() || index > std::numeric_limits<int>::max()) return nullptr;
        const auto found = snapshot.elements.find(static_cast<int>(index));
        return found == snapshot.elements.end() ? nullptr : found->second.get();
    };
    for (const std::int64_t index : requested) {
        const ElementRecord* before = record(*cached, index);
        const ElementRecord* now = record(current, index);
        if (before == nullptr || now == nullptr) {
            throw ProviderError::coded("element_not_found", "element " + std::to_string(index) +
                                                                " is stale; run get-app-state again and use a "
                                                                "fresh element index");
        }
        // The number exists in both snapshots but may now stand for something else, for instance
        // after a row was inserted above it.
        if (before->signature != now->signature) {
            throw ProviderError::coded("element_not_found", "element " + std::to_string(index) +
                                                                " changed since the last snapshot; run get-app-state "
                                                                "again and use a fresh element index");
        }
    }
    // The fresh snapshot is answered, so the action works with elements just read and not with the
    // remembered ones.
    return current;
}

// Element numbers named in a keyboard request get the same check, because the work is done by
// currentSnapshot.
Snapshot SnapshotStore::currentKeyboardSnapshot(const JSONObject& params, const Observe& observe) {
    JSONObject keyboardParams = params;
    keyboardParams["noScreenshot"] = JSONValue{true};
    return currentSnapshot(keyboardParams, observe);
}

} // namespace quillonix
