#pragma once

#include "protocol/JSONValue.h"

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

    // The handlers that reach the desktop arrive with the observation and
    // action work; until then nothing reads it.
    [[maybe_unused]] platform::Platform& platform_;
};

} // namespace quillonix
