#pragma once

#include "platform/Platform.h"

#include <memory>
#include <string>
#include <variant>

namespace quillonix::platform {

struct PlatformSelection {
    std::unique_ptr<Platform> platform;
    // One line for standard error at start-up saying which desktop answers,
    // without a trailing newline.
    std::string announcement;
};

// The desktop the agent works on: the simulated desktop described by the file
// named in QUILLONIX_COMPUTER_USE_DESKTOP; else the real X11 desktop named by
// DISPLAY when its accessibility bus answers; else the built-in demo desktop.
// On failure: one line (no trailing newline) naming the file and the problem.
std::variant<PlatformSelection, std::string> selectPlatformFromEnvironment();

} // namespace quillonix::platform
