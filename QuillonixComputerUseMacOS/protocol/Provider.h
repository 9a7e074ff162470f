#pragma once

#include "protocol/JSONValue.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"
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

    platform::Platform& platform_;
    AppDiscovery apps_;
    // The snapshots that later actions address by element number.
    SnapshotStore snapshots_;
    AppStateObserver observer_;
};

} // namespace quillonix
