#pragma once

#include "host/PermissionKind.h"

#include <optional>

namespace quillonix {

namespace platform { class Platform; }

// Runs the onboarding application on GTK's main loop until it ends; answers
// the exit status. Ends at once with a message on standard error when no
// display can be opened.
int runPermissionCheck(std::optional<PermissionKind> initialPermission, platform::Platform& platform);

} // namespace quillonix
