#include "platform/linux/atspi/AtspiVisibility.h"

#include <algorithm>
#include <cctype>

namespace quillonix::platform::linux_desktop {
namespace {

namespace role {
constexpr std::uint32_t comboBox = 11;
constexpr std::uint32_t filler = 20;
constexpr std::uint32_t label = 29;
constexpr std::uint32_t list = 31;
constexpr std::uint32_t menu = 33;
constexpr std::uint32_t menuBar = 34;
constexpr std::uint32_t popupMenu = 41;
constexpr std::uint32_t toolTip = 64;
constexpr std::uint32_t window = 69;
constexpr std::uint32_t listBox = 98;
} // namespace role

bool hasNoArea(const AtspiNode& node) { return node.extents && node.extents->area() <= 0; }

bool wordless(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Nothing a person could see: a menu bar of no height (LibreOffice keeps its
// own beside the toolkit's, hidden so), a label without words (the empty
// fields of LibreOffice's status bar).
bool showsNothing(const AtspiNode& node) {
    if (node.role == role::menuBar) return hasNoArea(node);
    return node.role == role::label && node.children.empty() && wordless(node.name) && node.text && wordless(*node.text);
}

} // namespace

bool AtspiVisibility::shownByArea(const AtspiAppTree& tree, const AtspiNode& node) {
    return node.role == role::menuBar || isPopup(tree, node);
}

bool AtspiVisibility::isPopup(const AtspiAppTree& tree, const AtspiNode& node) {
    const AtspiNode* parent = node.parent.empty() ? nullptr : tree.find(node.parent);
    // The application's own children are its windows, opened by nobody.
    if (!parent || parent->parent.empty()) return false;
    switch (node.role) {
    case role::menu:
        // In a menu bar or a menu, a menu is the item that opens it (GTK
        // gives the two one object): it stays in its place, its items below it.
        return parent->role != role::menuBar && parent->role != role::menu && parent->role != role::popupMenu;
    case role::popupMenu:
    case role::toolTip:
    case role::window:
        return true;
    case role::list:
    case role::listBox:
        return parent->role == role::comboBox;
    case role::filler:
        // GTK 4 gives a popover no role of its own, only its class's name.
        return tree.toolkit.placesInWindow() && node.name == "GtkPopover";
    default:
        return false;
    }
}

bool AtspiVisibility::isShown(const AtspiAppTree& tree, const AtspiNode& node) {
    if (node.parent.empty()) return true;
    const AtspiNode* parent = tree.find(node.parent);
    if (parent && parent->parent.empty()) return node.states.has(AtspiState::visible);
    if (showsNothing(node)) return false;
    if (tree.toolkit.placesInWindow()) return node.states.has(AtspiState::visible) && !hasNoArea(node);
    if (!node.states.has(AtspiState::showing)) return false;
    return !(hasNoArea(node) && isPopup(tree, node));
}

std::vector<const AtspiNode*> AtspiVisibility::shownChildren(const AtspiAppTree& tree, const AtspiNode& node) {
    std::vector<const AtspiNode*> result;
    const auto shown = [&tree](const std::string& path) -> const AtspiNode* {
        const AtspiNode* child = tree.find(path);
        return child && isShown(tree, *child) ? child : nullptr;
    };
    // The application holds windows only; a window is the last place a
    // popup can go, so popups it holds directly stay where they are.
    const AtspiNode* parent = node.parent.empty() ? nullptr : tree.find(node.parent);
    const bool placesPopups = parent && !parent->parent.empty();
    for (const std::string& path : node.children) {
        const AtspiNode* child = shown(path);
        if (!child || (placesPopups && isPopup(tree, *child))) continue;
        result.push_back(child);
        if (node.parent.empty()) continue;
        for (const std::string& inner : child->children) {
            const AtspiNode* popup = shown(inner);
            if (popup && isPopup(tree, *popup)) result.push_back(popup);
        }
    }
    return result;
}

} // namespace quillonix::platform::linux_desktop
