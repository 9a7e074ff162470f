#pragma once

#include "protocol/JSONValue.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace quillonix {

namespace platform {
class Platform;
struct LaunchableApplication;
} // namespace platform

// "launchApp" and "open" (additions to the method table): start an
// application from the desktop's launcher, or open an address or a file with
// the desktop's default handler, and answer once the application's first
// window is on screen. Password managers are never started, whether named
// or reached as the handler of a file. Raises ProviderError.
class AppLaunching {
public:
    static constexpr std::chrono::seconds defaultWindowWait{15};
    static constexpr std::chrono::seconds longestWindowWait{30};
    static constexpr std::chrono::milliseconds windowPollInterval{100};
    // How long a launched process that has exited is given to have handed
    // the launch to a copy already running before that copy's window is
    // answered.
    static constexpr std::chrono::seconds handOffGrace{2};

    explicit AppLaunching(platform::Platform& platform);

    // "app": the launcher entry's name or id (letter case does not matter,
    // ".desktop" may be given); "timeout": seconds to wait for the window.
    nlohmann::json launchApp(const JSONObject& params);
    // "target": an http, https, mailto or file address, or an absolute path;
    // "timeout" as above.
    nlohmann::json open(const JSONObject& params);

private:
    nlohmann::json startAndAwaitWindow(const platform::LaunchableApplication& entry,
                                       const std::optional<std::string>& uri, std::chrono::nanoseconds wait);

    platform::Platform& platform_;
};

} // namespace quillonix
