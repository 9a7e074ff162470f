#pragma once

#include "protocol/JSONValue.h"

#include <nlohmann/json.hpp>

namespace quillonix {

namespace platform { class Platform; }
class AppStateObserver;
class SnapshotStore;
class TreeChangeReplies;

// The "wait" method: until a text or an element appears in (or disappears
// from) an application's window, its tree changes, or a window of the
// application opens or closes; bounded by the request's timeout. The window
// is read again when the application sends a change notice, or after a slow
// interval for changes that send none (core::ConditionWaiting). Answers the
// observation at that moment, remembered like any other, plus "wait": whether
// the condition was met and how long it took. Raises ProviderError. Runs
// under the provider lock, which it holds for the whole wait.
class ConditionWait {
public:
    ConditionWait(platform::Platform& platform, AppStateObserver& observer, SnapshotStore& store,
                  const TreeChangeReplies& sentTrees);

    nlohmann::json wait(const JSONObject& params);

private:
    platform::Platform& platform_;
    AppStateObserver& observer_;
    SnapshotStore& store_;
    const TreeChangeReplies& sentTrees_;
};

} // namespace quillonix
