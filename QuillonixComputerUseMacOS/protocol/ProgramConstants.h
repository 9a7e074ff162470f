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

// The same password managers and the other common ones, by every name Linux
// knows them by: desktop entry ids (also GTK application ids), Flatpak ids,
// Snap names, executable names, window classes and display names. A process
// goes by several of these at once; any one of them blocks it. Compared
// ignoring ASCII case: a name typed by a person or a window class differs
// from the package's spelling only in case.
inline constexpr std::string_view blockedLinuxIdentities[] = {
    // KeePassXC (and KeePassX before it)
    "org.keepassxc.KeePassXC", "keepassxc", "keepassxc_keepassxc", "keepassx",
    // KeePass 2, a .NET program: its assembly names it under Mono
    "keepass2", "keepass2_keepass2", "KeePass.exe", "KeePass", "org.keepass.KeePass",
    // Bitwarden
    "bitwarden", "bitwarden_bitwarden",
    // 1Password
    "1password", "1password_1password", "com.onepassword.OnePassword",
    // Proton Pass
    "proton-pass", "me.proton.Pass", "proton-pass_proton-pass", "Proton Pass",
    // NordPass
    "nordpass", "nordpass_nordpass", "com.nordpass.NordPass", "NordPass",
    // Dashlane
    "dashlane", "com.dashlane.Dashlane", "dashlane_dashlane",
    // Enpass
    "enpass", "enpass_enpass", "io.enpass.Enpass", "sinew.enpass",
    // GNOME Secrets (formerly Password Safe)
    "org.gnome.World.Secrets", "secrets", "org.gnome.PasswordSafe", "gnome-passwordsafe",
    // Seahorse (Passwords and Keys)
    "org.gnome.seahorse.Application", "seahorse", "org.gnome.Seahorse", "Passwords and Keys",
    // Password Safe
    "pwsafe", "passwordsafe", "org.pwsafe.PasswordSafe",
};

// Only answers the question; refusing the application is up to the caller. An empty id gives
// false.
constexpr bool isBlockedBundleId(std::string_view bundleId) {
    return std::ranges::find(blockedBundleIds, bundleId) != blockedBundleIds.end();
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

constexpr bool isBlockedLinuxIdentity(std::string_view identity) {
    return std::ranges::any_of(blockedLinuxIdentities,
                               [identity](std::string_view blocked) { return equalsIgnoringAsciiCase(blocked, identity); });
}

// Judges the role alone, not whether a particular element accepts a value.
constexpr bool isValueSettableRole(std::string_view role) {
    return std::ranges::find(valueSettableRoles, role) != valueSettableRoles.end();
}

} // namespace quillonix
