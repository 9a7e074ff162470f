#pragma once

#include "platform/linux/atspi/AtspiTreeCache.h"

#include <vector>

namespace quillonix::platform::linux_desktop {

// Which accessible objects are on screen, and the order in which a parent's
// children are shown.
//
// An open menu, combo box list or tooltip is shown right after the element
// that opened it, as that element's next sibling, and not beneath it: a
// labelled control (a combo box showing its choice, a menu item "File")
// stands for its whole subtree in a rendered tree, so the menu would never
// be seen there.
struct AtspiVisibility {
    // Whether the object is on screen, judged by its own states: a window
    // of the application when it is mapped (VISIBLE; a minimised one is
    // still the application's), anything else when SHOWING, or for GTK 4,
    // which never says SHOWING, when VISIBLE with an area. A popup needs an
    // area in every toolkit: Qt keeps a closed combo box's list SHOWING at
    // no size.
    static bool isShown(const AtspiAppTree& tree, const AtspiNode& node);
    // Whether what is shown of `node` depends on its area: a popup without
    // one is closed, a menu bar without one hidden.
    static bool shownByArea(const AtspiAppTree& tree, const AtspiNode& node);
    // Menus, tooltips, combo box lists and GTK 4 popovers that hang below
    // the element that opens them.
    static bool isPopup(const AtspiAppTree& tree, const AtspiNode& node);
    // The children of `node` that are on screen, in the application's order,
    // each followed by the open popups it holds.
    static std::vector<const AtspiNode*> shownChildren(const AtspiAppTree& tree, const AtspiNode& node);
};

} // namespace quillonix::platform::linux_desktop
