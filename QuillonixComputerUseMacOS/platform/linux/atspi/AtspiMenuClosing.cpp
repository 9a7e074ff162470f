/*
 * Hides the menus and drop-down lists around an item by asking the objects that opened them, over
 * the accessibility bus. The cached tree supplies the ancestors, their actions and whether a combo
 * box was expanded; live GetState calls then decide whether anything still has to be closed. Both
 * closing methods send DoAction and poll until the state clears or a time bound passes, and
 * neither reports a timeout to its caller.
 */
#include "platform/linux/atspi/AtspiMenuClosing.h"

#include "platform/linux/atspi/AtspiReplies.h"
#include "platform/linux/atspi/AtspiRoles.h"

#include <gio/gio.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quillonix::platform::linux_desktop {
namespace {
namespace menuclosing {

constexpr std::chrono::milliseconds statePoll{20};
// A select's option lies below its list, which lies below the select.
constexpr int mostListLevels = 3;
// Menus open inside menus no deeper than this.
constexpr int mostMenuLevels = 8;

constexpr std::uint32_t menuRole = 33;
constexpr std::uint32_t menuItemRole = 35;
constexpr std::uint32_t popupMenuRole = 41;

bool isMenuItem(std::uint32_t number) {
    return number == menuItemRole || number == atspirole::checkMenuItem || number == atspirole::radioMenuItem;
}

bool isMenu(std::uint32_t number) { return number == menuRole || number == popupMenuRole; }

// The index of the action that opens and hides the item's menu.
std::optional<std::size_t> showMenuAction(const AtspiNode& node) {
    for (std::size_t index = 0; index < node.actions.size(); ++index) {
        // Matching goes through axAction, so "menu", "popup" and "ShowMenu" all count; the index
        // stays the position in node.actions, which DoAction is given.
        if (AtspiRoles::axAction(node.actions[index], node.role) == "AXShowMenu") return index;
    }
    return std::nullopt;
}

} // namespace menuclosing
} // namespace

AtspiMenuClosing::AtspiMenuClosing(AtspiBus& bus) : bus_(bus) {}

void AtspiMenuClosing::closeMenusAbove(const AtspiAppTree& tree, const AtspiNode& item) {
    if (tree.toolkit.name != "Qt" || !menuclosing::isMenuItem(item.role)) return;
    struct Opened {
        const AtspiNode* menu;
        const AtspiNode* opener;
        std::size_t action;
    };
    // Each menu the item is in with the item that opened it, the innermost
    // first; a menu opened by no item (a context menu) ends the walk.
    std::vector<Opened> menus;
    const AtspiNode* current = &item;
    // For an item in a Recent submenu of File, the first round records the submenu with its Recent
    // item, the second the File menu with its opener; the menu bar above is no menu by isMenu, so
    // the walk ends. The level bound also stops a cycle of parents.
    for (int level = 0; level < menuclosing::mostMenuLevels; ++level) {
        const AtspiNode* menu = current->parent.empty() ? nullptr : tree.find(current->parent);
        if (!menu || !menuclosing::isMenu(menu->role)) break;
        const AtspiNode* opener = menu->parent.empty() ? nullptr : tree.find(menu->parent);
        const std::optional<std::size_t> action = opener ? menuclosing::showMenuAction(*opener) : std::nullopt;
        if (!action) break;
        menus.push_back({menu, opener, *action});
        current = opener;
    }
    const auto hidden = [](const AtspiStates& states) { return !states.has(AtspiState::showing); };
    for (const Opened& opened : menus) {
        // The same action shows a hidden menu: only a menu open now is told.
        const std::optional<AtspiStates> states = liveStates(tree.bus, opened.menu->path);
        // The action toggles, so a menu whose state cannot be read is left alone rather than
        // perhaps opened.
        if (!states || hidden(*states)) continue;
        // The wait lets an inner menu disappear before the one around it is told; a refusal or
        // timeout does not stop the loop.
        if (doAction(tree.bus, *opened.opener, opened.action)) waitUntil(closeBound, tree.bus, opened.menu->path, hidden);
    }
}

const AtspiNode* AtspiMenuClosing::openListAbove(const AtspiAppTree& tree, const AtspiNode& item) {
    const AtspiNode* current = &item;
    for (int level = 0; level < menuclosing::mostListLevels; ++level) {
        current = current->parent.empty() ? nullptr : tree.find(current->parent);
        if (!current) return nullptr;
        // The nearest combo box decides: if it is collapsed the search ends there, without looking
        // further up.
        if (current->role == atspirole::comboBox) return current->states.has(AtspiState::expanded) ? current : nullptr;
    }
    return nullptr;
}

void AtspiMenuClosing::closeListAbove(const AtspiAppTree& tree, const AtspiNode& item) {
    const AtspiNode* list = openListAbove(tree, item);
    if (!list || list->actions.empty()) return;
    const auto collapsed = [](const AtspiStates& states) { return !states.has(AtspiState::expanded); };
    // Waiting first keeps the action from reaching a list that has just closed by itself, which it
    // could open again.
    if (waitUntil(ownCloseBound, tree.bus, list->path, collapsed)) return;
    if (doAction(tree.bus, *list, 0)) waitUntil(closeBound, tree.bus, list->path, collapsed);
}

std::optional<AtspiStates> AtspiMenuClosing::liveStates(const std::string& bus, const std::string& path) {
    return statesReply(bus_.call(bus, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)"));
}

bool AtspiMenuClosing::waitUntil(std::chrono::milliseconds bound, const std::string& bus, const std::string& path,
                                 bool (*done)(const AtspiStates&)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        // The state is read before the deadline is checked, so even a zero bound gets one read.
        // With 300 ms and a 20 ms pause that is at most about 16 reads, fewer as the calls take
        // time themselves.
        const std::optional<AtspiStates> states = liveStates(bus, path);
        // An object gone with its list is closed too.
        if (!states || done(*states)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(menuclosing::statePoll);
    }
}

bool AtspiMenuClosing::doAction(const std::string& bus, const AtspiNode& node, std::size_t index) {
    return replyIsTrue(bus_.call(bus, node.path, "org.a11y.atspi.Action", "DoAction",
                                 g_variant_new("(i)", static_cast<gint32>(index)), "(b)"));
}

} // namespace quillonix::platform::linux_desktop
