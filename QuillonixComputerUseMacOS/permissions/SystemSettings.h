#pragma once

#include "host/PermissionKind.h"

#include <string>
#include <string_view>

namespace quillonix {

namespace platform { class Workspace; }

inline constexpr const char* accessibilitySettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr const char* screenRecordingSettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// The System Settings page where the user grants the permission.
std::string systemSettingsURL(PermissionKind kind);

// Whether the text is an absolute URL we are willing to hand to the
// workspace: a scheme (a letter, then letters, digits, "+", "-" or "."),
// a ":", and after it only characters a URL may carry unescaped (letters,
// digits, "-._~", ":/?#[]@", "!$&'()*+,;=") or "%" followed by two hex
// digits. Spaces, control characters, quotes, backslashes and non-ASCII bytes
// make it invalid rather than being escaped on the caller's behalf, and a
// relative reference without a scheme is refused.
bool isOpenableURL(std::string_view text);

// Asks the workspace to open the URL when it is valid; an invalid URL, or
// one the workspace cannot open, does nothing and reports nothing.
void openSystemSettings(platform::Workspace& workspace, std::string_view url);

} // namespace quillonix
