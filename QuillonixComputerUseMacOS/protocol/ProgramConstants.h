/*
 * Keeps the provider's identity values and two fixed lists, of application ids and accessibility
 * roles, each with a lookup that scans for an exact match. Everything is constexpr, so the lookups
 * also work at compile time.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace quillonix {

inline constexpr std::string_view providerName = "quillonix-computer-use-macos";
inline constexpr std::string_view providerVersion = "1.0.0";
inline constexpr std::int64_t providerProtocolVersion = 1;

// Password managers: never observed or operated. Exact, case-sensitive ids.
inline constexpr std::array<std::string_view, 8> blockedBundleIds{
    "com.1password.1password",
    "com.1password.safari",
    "com.bitwarden.desktop",
    "com.dashlane.dashlanephonefinal",
    "com.lastpass.LastPass",
    "com.nordsec.nordpass",
    "me.proton.pass.electron",
    "me.proton.pass.catalyst",
};

// Roles whose "AXValue" may be offered as settable.
inline constexpr std::array<std::string_view, 7> valueSettableRoles{
    "AXCheckBox",
    "AXComboBox",
    "AXRadioButton",
    "AXSearchField",
    "AXSlider",
    "AXTextArea",
    "AXTextField",
};

// Only answers the question; refusing the application is up to the caller. An empty id gives
// false.
constexpr bool isBlockedBundleId(std::string_view bundleId) {
    return std::ranges::find(blockedBundleIds, bundleId) != blockedBundleIds.end();
}

// Judges the role alone, not whether a particular element accepts a value.
constexpr bool isValueSettableRole(std::string_view role) {
    return std::ranges::find(valueSettableRoles, role) != valueSettableRoles.end();
}

} // namespace quillonix
