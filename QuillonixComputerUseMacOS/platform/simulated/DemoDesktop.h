#pragma once

#include "platform/simulated/DesktopDescription.h"

namespace quillonix::platform::simulated {

// The built-in demo desktop on two screens: a notes app in front (text
// fields, buttons, a check box, a list in a scroll area), a browser with a
// long tab strip and a web page full of links on the second screen, a
// password manager that must stay refused, a hidden calculator, a menu-bar
// helper with a tiny window and a background agent.
DesktopDescription demoDesktop();

} // namespace quillonix::platform::simulated
