#pragma once

#include "actions/ActionContext.h"
#include "actions/HeldInput.h"
#include "protocol/JSONValue.h"
#include "windows/AppLaunching.h"
#include "windows/ScreenAreaScreenshot.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace quillonix {

namespace platform { class Platform; }
class AppDiscovery;
class AppStateObserver;

// Methods added to the original table, routed after it: "launchApp",
// "open", "screenshot", "findElements", "moveMouse", "mouseDown", "mouseUp",
// "keyDown", "keyUp" and "releaseHeldInput" (lets go of everything held, and
// answers {"held": []}). The original methods answer exactly as before.
class ToolkitAdditions {
public:
    static constexpr std::size_t defaultFindLimit = 30;
    static constexpr std::size_t largestFindLimit = 200;

    ToolkitAdditions(platform::Platform& platform, AppDiscovery& apps, AppStateObserver& observer);

    // The answer of an added method; nothing for any other name.
    std::optional<nlohmann::json> handle(const std::string& method, const JSONObject& params);

    // Around every request of the provider: keys and buttons held past their
    // bound go up before it runs, and everything held goes up when it fails.
    class RequestGuard {
    public:
        explicit RequestGuard(ToolkitAdditions& additions);
        ~RequestGuard();
        RequestGuard(const RequestGuard&) = delete;
        RequestGuard& operator=(const RequestGuard&) = delete;

    private:
        ToolkitAdditions& additions_;
        int uncaught_;
    };

    HeldInput& held() { return *held_; }

private:
    nlohmann::json findElements(const JSONObject& params);

    platform::Platform& platform_;
    AppDiscovery& apps_;
    AppStateObserver& observer_;
    ActionContext actions_;
    AppLaunching launching_;
    ScreenAreaScreenshot screenshots_;
    // On the heap: its watcher thread holds it, and the provider stays movable.
    std::unique_ptr<HeldInput> held_;
};

} // namespace quillonix
