#pragma once

#include "protocol/JSONValue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quillonix {

namespace platform { class Clock; }

// Replies that carry only what changed in a window's tree since the client
// last received it. Every reply that carries an observation passes through
// `shape`, which remembers the tree it sends per application and snapshot
// namespace; with "changesOnly": true in the request the tree text gives way
// to the changes from the one sent before, when there is one for the same
// window and the changes are not most of the tree. The client that
// applies them to the tree it got last gets the new tree exactly.
class TreeChangeReplies {
public:
    static constexpr std::size_t maximumRemembered = 32;

    explicit TreeChangeReplies(platform::Clock& clock);

    // `result` is any method's result; those without an observation
    // ("snapshot" with "treeText") pass unchanged.
    void shape(nlohmann::json& result, const JSONObject& params);

    // The tree last sent for this window of this process in the request's
    // namespace, while it is fresh.
    std::optional<std::string> lastSentTree(const JSONObject& params, int pid, std::uint32_t windowId) const;

    // "changesOnly" when it is JSON true.
    static bool changesOnlyRequested(const JSONObject& params);

private:
    struct Sent {
        std::uint32_t windowId = 0;
        std::string snapshotId;
        std::string treeText;
        std::chrono::nanoseconds at{0};
    };
    void remember(const std::string& key, Sent sent);
    static std::string keyOf(const JSONObject& params, std::int64_t pid);

    platform::Clock& clock_;
    // Keyed by snapshot namespace and process id.
    std::map<std::string, Sent> sent_;
};

} // namespace quillonix
