#pragma once

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiTreeCache.h"

#include <chrono>
#include <optional>
#include <string>

namespace quillonix::platform::linux_desktop {

// What a person's click on an item of a menu or of a drop-down list closes,
// closed as well when the item is pressed through accessibility, so that the
// next click lands on the window and not on a list still open over it.
class AtspiMenuClosing {
public:
    // How long a list may take to close by itself after its item was
    // pressed (Firefox closes its own), and then after it was told to.
    static constexpr std::chrono::milliseconds ownCloseBound{300};
    static constexpr std::chrono::milliseconds closeBound{1000};

    explicit AtspiMenuClosing(AtspiBus& bus);

    // Before `item` is pressed. Qt runs a menu item's action and leaves its
    // menus open, where a click hides them up to the menu bar before it
    // runs the action: each open menu above the item is hidden, the
    // innermost first, by the item that opened it.
    void closeMenusAbove(const AtspiAppTree& tree, const AtspiNode& item);

    // After `item` was pressed. Chromium chooses the option of a select and
    // leaves its list open: the list is closed by the select's own action
    // when it did not close by itself within `ownCloseBound`. The select,
    // if there is one.
    void closeListAbove(const AtspiAppTree& tree, const AtspiNode& item);

    // The expanded combo box a few objects above `item`, if any.
    static const AtspiNode* openListAbove(const AtspiAppTree& tree, const AtspiNode& item);

private:
    std::optional<AtspiStates> liveStates(const std::string& bus, const std::string& path);
    bool waitUntil(std::chrono::milliseconds bound, const std::string& bus, const std::string& path,
                   bool (*done)(const AtspiStates&));
    bool doAction(const std::string& bus, const AtspiNode& node, std::size_t index);

    AtspiBus& bus_;
};

} // namespace quillonix::platform::linux_desktop
