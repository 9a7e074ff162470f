#pragma once

#include <string>

namespace quillonix::core {

// Whether this process holds the Accessibility and the Screen Recording
// permission, as the status modes report it.
struct PermissionStatusSnapshot {
    bool accessibilityGranted = false;
    bool screenshotsGranted = false;

    bool operator==(const PermissionStatusSnapshot&) const = default;

    // {"accessibility":"granted","screenshots":"not-granted"}: exactly these two
    // members in this order, no white space, no trailing line feed. Built by
    // concatenation so the order and spacing cannot drift with a serialiser.
    std::string statusJSON() const;
};

} // namespace quillonix::core
