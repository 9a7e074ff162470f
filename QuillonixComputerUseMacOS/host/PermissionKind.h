#pragma once

#include <optional>
#include <string_view>

namespace quillonix {

enum class PermissionKind { accessibility, screenshots };

// The kind word of "--permission" (exact, case-sensitive); nothing for any other word.
inline std::optional<PermissionKind> permissionKindFromWord(std::string_view word) {
    if (word == "accessibility") return PermissionKind::accessibility;
    if (word == "screenshots" || word == "screen" || word == "screen-recording") return PermissionKind::screenshots;
    return std::nullopt;
}

} // namespace quillonix
