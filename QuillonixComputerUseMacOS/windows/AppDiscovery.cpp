/*
 * Lists the running applications, resolves a caller's query to one of them, and decides which are
 * refused. listApps filters, deduplicates and sorts what the workspace reports, and both
 * resolveApp and listAppsResult build on it. Every refusal of a descriptor goes through
 * blockedIdentity, which resolveApp turns into an error and listAppsResult into a mark on the
 * entry. The browser and accessibility tests at the end look only at the descriptor they are
 * given.
 */
#include "windows/AppDiscovery.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProgramConstants.h"
#include "protocol/ProviderError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <string_view>

namespace quillonix {

using core::UnicodeText;

namespace {

// Compared with lowercased bundle identifiers, so entries must be lowercase. Being prefixes, they
// also cover variants: "com.google.chrome.canary" matches the first. Both isKnownBrowser and
// needsManualAccessibilityMode use the list.
constexpr std::array<std::string_view, 5> chromiumFamilyBundlePrefixes = {
    "com.google.chrome", "com.microsoft.edgemac", "com.brave.browser", "com.operasoftware.opera", "com.vivaldi.vivaldi",
};

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal
    // instead of reading past its end.
    return text.substr(0, prefix.size()) == prefix;
}

bool startsWithAny(std::string_view text, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return startsWith(text, p); });
}

bool equalsAny(std::string_view text, const auto& candidates) {
    return std::any_of(candidates.begin(), candidates.end(), [&](std::string_view c) { return text == c; });
}

// Decimal digits with at most one leading sign; no spaces, no overflow.
std::optional<int> parsePid(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Refuses a lone sign as well as a second one: "+-5" leaves "-5" here, and '-' is not a digit.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit so that value cannot overflow however long the text is. The
        // bound is one above the largest int because the sign is not applied yet: "-2147483648"
        // must get through, while "2147483648" is turned away by the range check below.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
    return static_cast<int>(value);
}

AppDescriptor descriptorFor(const platform::RunningApplication& app) {
    return AppDescriptor{app.localizedName, app.bundleIdentifier, app.pid, app};
}

} // namespace

AppDiscovery::AppDiscovery(platform::Platform& platform) : platform_(platform) {}

std::vector<AppDescriptor> AppDiscovery::listApps() {
    platform::Workspace& workspace = platform_.workspace();
    std::vector<AppDescriptor> descriptors;
    std::set<std::string> seenKeys;
    for (const platform::RunningApplication& app : workspace.runningApplications()) {
        // Only regular applications are listed. resolveApp's pid form does not pass through here,
        // so it can also reach an application with another activation policy.
        if (app.isTerminated || app.activationPolicy != platform::ActivationPolicy::regular) continue;
        if (app.localizedName.empty()) continue;
        // The workspace's record alone is not enough; the process must still be alive when the
        // list is made.
        if (app.pid <= 0 || !workspace.isProcessAlive(app.pid)) continue;
        // Identity for deduplication: the bundle identifier in lowercase, or for an application
        // without one its process id, such as "pid:412". Two processes sharing a bundle identifier
        // therefore yield one entry, the one the workspace reports first, and the other can still
        // be reached by its pid.
        const std::string key = UnicodeText::lowercased(app.bundleIdentifier ? *app.bundleIdentifier : "pid:" + std::to_string(app.pid));
        if (!seenKeys.insert(key).second) continue;
        descriptors.push_back(descriptorFor(app));
    }
    // Stable, so applications that compare equal keep the workspace's order. The active flag is
    // compared before the name, which puts an active "Zed" ahead of an inactive "Mail".
    std::stable_sort(descriptors.begin(), descriptors.end(), [](const AppDescriptor& a, const AppDescriptor& b) {
        if (a.app.isActive != b.app.isActive) return a.app.isActive;
        return UnicodeText::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return descriptors;
}

std::optional<std::string> AppDiscovery::blockedIdentity(const std::optional<std::string>& bundleId,
                                                         const std::string& name,
                                                         const std::vector<std::string>& otherIdentities) {
    // The bundle identifier is tested against both block lists, the name and the other identities
    // against the Linux one only. The order settles which identity the error message quotes.
    if (bundleId && (isBlockedBundleId(*bundleId) || isBlockedLinuxIdentity(*bundleId))) return bundleId;
    if (isBlockedLinuxIdentity(name)) return name;
    for (const std::string& identity : otherIdentities) {
        if (isBlockedLinuxIdentity(identity)) return identity;
    }
    return std::nullopt;
}

std::optional<std::string> AppDiscovery::blockedIdentity(const AppDescriptor& descriptor) {
    return blockedIdentity(descriptor.bundleId, descriptor.name, descriptor.app.otherIdentities);
}

void AppDiscovery::rejectBlockedApp(const AppDescriptor& descriptor) {
    if (const std::optional<std::string> identity = blockedIdentity(descriptor)) {
        throw ProviderError::coded("app_blocked", "app '" + *identity + "' is blocked for safety");
    }
}

// Tries the pid form first, then the names and bundle identifiers of the listed applications. A
// match is checked against the block rule before it is returned, so a caller never receives a
// blocked descriptor.
AppDescriptor AppDiscovery::resolveApp(const std::string& query) {
    const std::string q = UnicodeText::trimmed(query);
    if (q.empty()) throw ProviderError::coded("invalid_argument", "app query must not be empty");
    const auto notFound = [&] { return ProviderError::coded("app_not_found", "app '" + q + "' not found"); };

    constexpr std::string_view pidPrefix = "pid:";
    if (startsWith(q, pidPrefix)) {
        // Text after the prefix that is not a positive pid, as in "pid:abc" or "pid:0", is no
        // error here: the whole query goes on to be compared as a name.
        if (const std::optional<int> pid = parsePid(std::string_view(q).substr(pidPrefix.size())); pid && *pid > 0) {
            const std::optional<platform::RunningApplication> app = platform_.workspace().runningApplication(*pid);
            // An application without a name is treated as not found, in keeping with listApps,
            // which leaves such applications out.
            if (!app || app->isTerminated || app->localizedName.empty()) throw notFound();
            AppDescriptor descriptor = descriptorFor(*app);
            rejectBlockedApp(descriptor);
            return descriptor;
        }
    }

    // Comes before the search, so a blocked bundle identifier gives app_blocked even when that
    // application is not running.
    if (isBlockedBundleId(q)) {
        throw ProviderError::coded("app_blocked", "app '" + q + "' is blocked for safety");
    }
    // The first match wins, and listApps puts the active application first, so of two applications
    // with the same name the active one is chosen.
    for (const AppDescriptor& descriptor : listApps()) {
        if (UnicodeText::caseInsensitiveEquals(descriptor.name, q) ||
            (descriptor.bundleId && UnicodeText::caseInsensitiveEquals(*descriptor.bundleId, q))) {
            rejectBlockedApp(descriptor);
            return descriptor;
        }
    }
    // A password manager's name is refused whether or not it runs, so that
    // nothing tries to start it either.
    if (isBlockedLinuxIdentity(q)) throw ProviderError::coded("app_blocked", "app '" + q + "' is blocked for safety");
    throw notFound();
}

// Goes by bundle identifier and by name, since the identifier may be missing. Short names such as
// "arc" and "zen" must match whole, because as fragments they would occur inside unrelated words;
// the longer fragments may stand anywhere, so "Google Chrome Beta" matches through "chrome".
bool AppDiscovery::isKnownBrowser(const AppDescriptor& descriptor) {
    const std::string bundle = descriptor.bundleId ? UnicodeText::lowercased(*descriptor.bundleId) : std::string();
    const std::string name = UnicodeText::lowercased(descriptor.name);
    constexpr std::array<std::string_view, 4> exactBundles = {
        "com.apple.safari", "org.mozilla.firefox", "company.thebrowser.browser", "app.zen-browser.zen"};
    constexpr std::array<std::string_view, 4> exactNames = {"safari", "firefox", "arc", "zen"};
    constexpr std::array<std::string_view, 6> nameParts = {"chrome", "chromium", "edge", "brave", "opera", "vivaldi"};
    if (equalsAny(bundle, exactBundles)) return true;
    if (startsWithAny(bundle, chromiumFamilyBundlePrefixes)) return true;
    if (equalsAny(name, exactNames)) return true;
    return std::any_of(nameParts.begin(), nameParts.end(),
                       [&](std::string_view part) { return name.find(part) != std::string::npos; });
}

// Unlike isKnownBrowser, this never falls back on the name: without a bundle identifier the answer
// is false. Chromium browsers match by prefix, the Electron applications only by their exact
// identifier.
bool AppDiscovery::needsManualAccessibilityMode(const AppDescriptor& descriptor) {
    if (!descriptor.bundleId) return false;
    const std::string bundle = UnicodeText::lowercased(*descriptor.bundleId);
    constexpr std::array<std::string_view, 6> electronBundles = {
        "com.github.electron", "com.tinyspeck.slackmacgap", "com.spotify.client",
        "com.hnc.discord",     "com.microsoft.teams2",      "notion.id"};
    return startsWithAny(bundle, chromiumFamilyBundlePrefixes) || equalsAny(bundle, electronBundles);
}

void AppDiscovery::openBundle(const std::string& bundleId) {
    platform_.processes().run("/usr/bin/open", {"-b", bundleId});
}

nlohmann::json AppDiscovery::summary(const AppDescriptor& descriptor) {
    // A descriptor stands for a running application and carries no usage data, so isRunning is
    // constant and the two usage members are always null. They stay present to keep the shape the
    // same for each application.
    return nlohmann::json{
        {"name", descriptor.name},
        {"bundleId", jsonNullable(descriptor.bundleId)},
        {"pid", descriptor.pid},
        {"isRunning", true},
        {"lastUsed", nullptr},
        {"useCount", nullptr},
    };
}

nlohmann::json AppDiscovery::listAppsResult() {
    nlohmann::json apps = nlohmann::json::array();
    for (const AppDescriptor& descriptor : listApps()) {
        nlohmann::json app = summary(descriptor);
        // So that an agent does not try, and a person sees why it may not.
        if (blockedIdentity(descriptor)) app["blocked"] = true;
        apps.push_back(std::move(app));
    }
    return nlohmann::json{{"apps", std::move(apps)}};
}

} // namespace quillonix
