#pragma once

#include "windows/AppDescriptor.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillonix {

namespace platform { class Platform; }

// Turns application queries into running applications, and refuses the
// password managers that must never be observed or operated.
class AppDiscovery {
public:
    explicit AppDiscovery(platform::Platform& platform);

    // The running, user-facing applications: active one first, then by name.
    std::vector<AppDescriptor> listApps();
    // Raises ProviderError: "invalid_argument", "app_blocked" or "app_not_found".
    AppDescriptor resolveApp(const std::string& query);
    // Runs "/usr/bin/open -b <bundleId>" and waits for it; failures are ignored.
    void openBundle(const std::string& bundleId);

    // The name under which an application is refused, if it is: its bundle
    // identifier when that is blocked, else the first of its other names
    // that is. The one rule for everything that could observe, operate or
    // start an application, so a launch consults it with the name it has.
    static std::optional<std::string> blockedIdentity(const std::optional<std::string>& bundleId,
                                                      const std::string& name,
                                                      const std::vector<std::string>& otherIdentities);
    static std::optional<std::string> blockedIdentity(const AppDescriptor& descriptor);
    // Raises "app_blocked" quoting that name.
    static void rejectBlockedApp(const AppDescriptor& descriptor);
    static bool isKnownBrowser(const AppDescriptor& descriptor);
    static bool needsManualAccessibilityMode(const AppDescriptor& descriptor);

    // The six-member summary used by "listApps" and "listWindows".
    static nlohmann::json summary(const AppDescriptor& descriptor);
    // The "listApps" method: {"apps": [summary, ...]}; a blocked application
    // is listed with "blocked": true besides.
    nlohmann::json listAppsResult();

private:
    platform::Platform& platform_;
};

} // namespace quillonix
