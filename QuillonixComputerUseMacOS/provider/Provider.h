#pragma once

#include "actions/ActionContext.h"
#include "actions/ActionFrame.h"
#include "protocol/JSONValue.h"
#include "provider/ToolkitAdditions.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"
#include "snapshot/TreeChangeReplies.h"
#include "windows/AppDiscovery.h"

#include <nlohmann/json.hpp>

#include <string>

namespace quillonix {

namespace platform { class Platform; }

// The method table: answers the handshake and routes every other method to its
// handler. Raises ProviderError. Called only under the provider lock.
class Provider {
public:
    explicit Provider(platform::Platform& platform);
    nlohmann::json handle(const std::string& method, const JSONObject& params);

    // The fixed capability answer of "handshake".
    static nlohmann::json handshakeResult();

private:
    nlohmann::json handshake(const JSONObject& params);
    nlohmann::json listApps(const JSONObject& params);
    nlohmann::json listWindows(const JSONObject& params);
    nlohmann::json getAppState(const JSONObject& params);
    nlohmann::json click(const JSONObject& params);
    nlohmann::json performSecondaryAction(const JSONObject& params);
    nlohmann::json setValue(const JSONObject& params);
    nlohmann::json typeText(const JSONObject& params);
    nlohmann::json pressKey(const JSONObject& params);
    nlohmann::json hotkey(const JSONObject& params);
    nlohmann::json pasteText(const JSONObject& params);
    nlohmann::json scroll(const JSONObject& params);
    nlohmann::json drag(const JSONObject& params);
    // Additions.
    nlohmann::json wait(const JSONObject& params);

    // Runs an action handler in the action frame.
    nlohmann::json act(const JSONObject& params, ActionRecord (*handler)(ActionContext&, const JSONObject&));

    platform::Platform& platform_;
    AppDiscovery apps_;
    // The snapshots that later actions address by element number.
    SnapshotStore snapshots_;
    AppStateObserver observer_;
    ActionContext actions_;
    // The trees last sent, for replies that carry only what changed.
    TreeChangeReplies treeReplies_;
    // Launching, screenshots, finding, hover and held keys: after the table.
    ToolkitAdditions toolkit_;
};

} // namespace quillonix
