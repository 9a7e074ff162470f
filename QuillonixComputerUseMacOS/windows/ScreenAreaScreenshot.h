#pragma once

#include "protocol/JSONValue.h"

#include <nlohmann/json.hpp>

namespace quillonix {

namespace platform { class Platform; }
class AppDiscovery;

// "screenshot" (an addition to the method table): a PNG of the whole screen,
// of one application's window, or of a rectangle of either, under the same
// byte budget as an observation's screenshot (shrunk the same way when over
// it). For applications without a tree, and for checking what a person sees.
//
// Parameters: "app" with the window selectors of an observation
// ("windowId", "windowIndex", "restoreWindow"); "x", "y", "width", "height"
// together, in points from the window's top-left corner when "app" is given,
// else in screen coordinates. Without a rectangle: the window, or the whole
// screen. Raises ProviderError.
class ScreenAreaScreenshot {
public:
    ScreenAreaScreenshot(platform::Platform& platform, AppDiscovery& apps);

    // {"screenshot": {"data", "format", "width", "height", "scale"},
    //  "area": {"x", "y", "width", "height"} (screen points), "windowId"?}
    nlohmann::json take(const JSONObject& params);

private:
    platform::Platform& platform_;
    AppDiscovery& apps_;
};

} // namespace quillonix
