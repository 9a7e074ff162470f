#pragma once

// A provider on a simulated desktop with virtual time, for action tests:
// requests go through Provider::handle, so every action runs in the action
// frame exactly as the agent runs it.

#include "platform/simulated/DesktopDescription.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "provider/Provider.h"
#include "protocol/ProviderError.h"
#include "protocol/Request.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace quillonix::testing {

struct ActionTest {
    explicit ActionTest(platform::simulated::DesktopDescription description)
        : clock(new platform::simulated::SimulatedClock),
          platform(platform::simulated::SimulatedDesktop::make(std::move(description)),
                   std::unique_ptr<platform::Clock>(clock)),
          provider(platform) {}

    platform::simulated::SimulatedDesktop& desktop() { return platform.desktop(); }

    // params as JSON text, e.g. R"({"app":"Notes","elementIndex":3})".
    nlohmann::json run(const std::string& method, const std::string& params) {
        return provider.handle(method, parseParams(params));
    }
    // "code: message" of the error the request raises, or "no error".
    std::string errorOf(const std::string& method, const std::string& params) {
        try {
            run(method, params);
        } catch (const ProviderError& error) {
            return error.code() + ": " + error.message();
        }
        return "no error";
    }

    static JSONObject parseParams(const std::string& params) {
        const std::optional<Request> decoded = decodeRequest(R"({"id":1,"method":"m","params":)" + params + "}");
        if (!decoded || !decoded->params) throw std::invalid_argument("params do not decode: " + params);
        return *decoded->params;
    }

    platform::simulated::SimulatedClock* clock;  // owned by `platform`
    platform::simulated::SimulatedPlatform platform;
    Provider provider;
};

} // namespace quillonix::testing
