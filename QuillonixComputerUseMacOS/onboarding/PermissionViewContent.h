#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"
#include "host/PermissionKind.h"

#include <optional>
#include <string>
#include <vector>

namespace quillonix {

// What the permission window shows for a status: a spinner while the first
// check runs, one card per missing permission, or "Done" once both are held.
struct PermissionViewContent {
    enum class Body { checking, missingPermissions, ready };

    std::string heading;
    std::string subheading;
    Body body = Body::checking;
    std::vector<PermissionKind> missing;  // Accessibility first, then Screenshots

    bool operator==(const PermissionViewContent&) const = default;

    static PermissionViewContent forStatus(const std::optional<core::PermissionStatusSnapshot>& status);
};

} // namespace quillonix
