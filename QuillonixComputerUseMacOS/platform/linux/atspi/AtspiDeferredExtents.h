#pragma once

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiTreeCache.h"

#include <chrono>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// Extents are the dearest part of a tree read: GTK 3 asks the X server for
// each object's place before it answers. A nameless container that a
// rendered tree passes over never shows its frame, so its extents are read
// only once somebody asks for them (its position, a hit test).
struct AtspiDeferredExtents {
    // Whether the extents of `node` can wait, in a toolkit that tells screen
    // coordinates and outside web content: an object below a named control
    // (a button's label), or a plain container with no name, description,
    // actions or state worth a word whose shown subtree cannot be summed up
    // as text. A wrong guess costs one call when the extents are asked for,
    // never a wrong answer.
    static bool canWait(const AtspiAppTree& tree, const AtspiNode& node);
    // Queues the call that reads the extents of `node` into it.
    static void add(AtspiBus::Batch& batch, const std::string& bus, AtspiNode& node);
    // Reads the extents that waited, of the objects named, together.
    static void read(AtspiBus& bus, AtspiAppTree& tree, const std::vector<std::string>& paths);
};

} // namespace quillonix::platform::linux_desktop
