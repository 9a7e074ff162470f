#pragma once

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiTreeCache.h"

#include <chrono>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// Extents are the dearest part of a tree read: GTK 3 asks the X server for
// each object's place before it answers. No line of a rendered tree shows a
// frame (an action reads the one it needs), so extents are read in the tree
// read only where the reading itself needs them, and elsewhere once somebody
// asks for them (a position, a hit test).
struct AtspiDeferredExtents {
    // Whether the extents of `node` can wait: everywhere except where the
    // read decides by them what is shown or where it is. That is every
    // object in GTK 4 (shown means visible with an area), the application
    // and its windows (paired with the screen's windows, stray popups given
    // to the window under them), popups (one without area is closed) and
    // web content. A wrong guess costs one call when the extents are asked
    // for, never a wrong answer.
    static bool canWait(const AtspiAppTree& tree, const AtspiNode& node);
    // Queues the call that reads the extents of `node` into it.
    static void add(AtspiBus::Batch& batch, const std::string& bus, AtspiNode& node);
    // Reads the extents that waited, of the objects named, together.
    static void read(AtspiBus& bus, AtspiAppTree& tree, const std::vector<std::string>& paths);
};

} // namespace quillonix::platform::linux_desktop
