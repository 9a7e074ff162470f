#pragma once

#include "protocol/JSONValue.h"
#include "snapshot/Snapshot.h"
#include "windows/AppDescriptor.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillonix {

namespace platform { class Clock; }

// The recent snapshots, so that an action naming element numbers can check
// they still denote the elements the agent saw. Each snapshot goes in under
// several keys (application aliases, window number, window index), kept apart
// per "session" / "worktree" namespace. At most 32 snapshots, none older than
// two minutes once pruned. In memory only; no locks of its own (the provider
// lock covers it).
class SnapshotStore {
public:
    using Observe = std::function<Snapshot(const JSONObject& params)>;

    explicit SnapshotStore(platform::Clock& clock);

    static constexpr std::size_t maximumNamespaceBytes = 256;

    // "session:{session}", else "worktree:{worktree}", else "default".
    // Raises ProviderError "invalid_argument" when either text is longer than
    // maximumNamespaceBytes.
    static std::string snapshotNamespace(const JSONObject& params);
    // The query lower-cased, "#windowIndex:", the index.
    static std::string snapshotWindowIndexKey(const std::string& query, std::int64_t windowIndex);

    // Stores `snapshot` under every key it can be looked up by, then prunes.
    void rememberSnapshot(const std::string& query, const AppDescriptor& app, const Snapshot& snapshot,
                          const JSONObject& params, std::optional<std::int64_t> windowIndex);
    // Drops the oldest entries while there are too many or they are too old;
    // a key a newer snapshot has taken over stays.
    void pruneSnapshotCache();

    // The remembered snapshot the request's "app" and window selectors name.
    // Raises ProviderError for a malformed "windowId" or "windowIndex".
    std::optional<Snapshot> lookup(const JSONObject& params) const;

    // A fresh observation without screenshot (through `observe`), after
    // checking that every element index the request names denotes the same
    // element in the remembered and the fresh snapshot. Raises ProviderError
    // "element_not_found" (or "invalid_argument" for an index out of range).
    Snapshot currentSnapshot(const JSONObject& params, const Observe& observe);
    // The same, for keyboard input.
    Snapshot currentKeyboardSnapshot(const JSONObject& params, const Observe& observe);

    // What tests read.
    const std::deque<CachedSnapshotEntry>& entries() const { return entries_; }
    std::size_t keyCount() const { return snapshots_.size(); }
    std::optional<std::string> snapshotIdAt(const std::string& key) const;

private:
    std::optional<Snapshot> find(const std::string& key) const;

    platform::Clock& clock_;
    std::map<std::string, std::shared_ptr<const Snapshot>> snapshots_;
    std::deque<CachedSnapshotEntry> entries_;  // oldest first
};

} // namespace quillonix
