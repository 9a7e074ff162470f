#pragma once

#include "platform/linux/atspi/AtspiTreeCache.h"

namespace quillonix::platform::linux_desktop {

// A context menu is opened by a click, not by an element: GTK hangs it on
// the application beside its windows, in a window of its own that the
// window manager never sees. A person sees it over the window it opened on,
// so that window takes its content, after everything else it holds.
struct AtspiStrayPopups {
    // Moves each open stray popup's content to the end of the placed
    // window (one in `tree.windowNumbers`) under the popup's corner, the
    // active one if several, else to the active window. A popup that no
    // placed window can take stays where it is.
    static void adopt(AtspiAppTree& tree);
};

} // namespace quillonix::platform::linux_desktop
