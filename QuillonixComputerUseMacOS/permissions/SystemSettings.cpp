/*
 * Maps a permission to its settings address and opens a URL only after a strict syntax check. The
 * check splits the text at its first colon, tests the scheme before it, then walks the rest one
 * character or percent escape at a time.
 */
#include "permissions/SystemSettings.h"

#include "platform/Workspace.h"

namespace quillonix {

namespace {

// Plain comparisons, unlike std::isalpha, do not depend on the locale and are defined for negative
// char values.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isSchemeCharacter(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'; }

bool isUnescapedURLCharacter(char c) {
    if (isAsciiLetter(c) || isAsciiDigit(c)) {
        return true;
    }
    constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=";
    return others.find(c) != std::string_view::npos;
}

} // namespace

std::string systemSettingsURL(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return accessibilitySettingsURL;
    case PermissionKind::screenshots:
        return screenRecordingSettingsURL;
    }
    return {};
}

bool isOpenableURL(std::string_view text) {
    const std::size_t colon = text.find(':');
    // The order matters: empty text has no colon, so it is refused before text[0] is read.
    if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text[0])) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        if (!isSchemeCharacter(text[i])) {
            return false;
        }
    }
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // In "a:%4" the size is 4 and i is 2, so i + 2 reaches the end and the text is refused
            // before reading past it.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUnescapedURLCharacter(c)) {
            return false;
        }
    }
    return true;
}

void openSystemSettings(platform::Workspace& workspace, std::string_view url) {
    if (!isOpenableURL(url)) {
        return;
    }
    workspace.openURL(std::string(url));
}

} // namespace quillonix
