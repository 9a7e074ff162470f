#pragma once

#include <string_view>

namespace quillonix::platform::simulated {

// The built-in demo desktop, in the desktop file format: a notes app, a
// browser with a long tab strip, a password manager, a background process
// and two screens.
std::string_view demoDesktopFile();

} // namespace quillonix::platform::simulated
