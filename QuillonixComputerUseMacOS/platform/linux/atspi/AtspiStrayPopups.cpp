#include "platform/linux/atspi/AtspiStrayPopups.h"

#include "platform/linux/atspi/AtspiRoles.h"

namespace quillonix::platform::linux_desktop {
namespace {

namespace role {
constexpr std::uint32_t menu = 33;
constexpr std::uint32_t popupMenu = 41;
constexpr std::uint32_t toolTip = 64;
} // namespace role

bool contains(const Rect& area, Point point) {
    return point.x >= area.origin.x && point.y >= area.origin.y && point.x < area.origin.x + area.size.width &&
           point.y < area.origin.y + area.size.height;
}

// An open popup the window manager does not manage: a window without a
// client (real windows were paired with theirs) or a bare menu or tooltip.
bool isStrayPopup(const AtspiAppTree& tree, const AtspiNode& node) {
    const bool popupRole = node.role == atspirole::window || node.role == role::menu ||
                           node.role == role::popupMenu || node.role == role::toolTip;
    return popupRole && !tree.windowNumbers.count(node.path) && node.states.has(AtspiState::showing) &&
           node.extents && node.extents->area() > 0;
}

AtspiNode* ownerOf(AtspiAppTree& tree, const AtspiNode& root, const AtspiNode& popup) {
    AtspiNode* under = nullptr;
    AtspiNode* active = nullptr;
    for (const std::string& path : root.children) {
        const auto found = tree.nodes.find(path);
        if (found == tree.nodes.end() || !tree.windowNumbers.count(path)) continue;
        AtspiNode& window = found->second;
        if (window.states.has(AtspiState::iconified)) continue;
        const bool isActive = window.states.has(AtspiState::active);
        if (isActive && !active) active = &window;
        if (window.extents && contains(*window.extents, popup.extents->origin) && (!under || isActive)) {
            under = &window;
        }
    }
    return under ? under : active;
}

void moveUnder(AtspiAppTree& tree, const std::string& path, AtspiNode& window) {
    const auto found = tree.nodes.find(path);
    if (found == tree.nodes.end()) return;
    found->second.parent = window.path;
    window.children.push_back(path);
}

} // namespace

void AtspiStrayPopups::adopt(AtspiAppTree& tree) {
    const auto rootFound = tree.nodes.find(atspiRootPath);
    if (rootFound == tree.nodes.end()) return;
    AtspiNode& root = rootFound->second;
    std::vector<std::string> kept;
    for (const std::string& path : root.children) {
        const auto found = tree.nodes.find(path);
        AtspiNode* owner = found == tree.nodes.end() || !isStrayPopup(tree, found->second)
                               ? nullptr
                               : ownerOf(tree, root, found->second);
        if (!owner) {
            kept.push_back(path);
            continue;
        }
        AtspiNode& popup = found->second;
        if (popup.role == atspirole::window) {
            // The window is only the popup's frame, and no window of the
            // application's own: what it holds is the menu.
            for (const std::string& content : popup.children) moveUnder(tree, content, *owner);
            popup.children.clear();
            popup.childCount = 0;
        } else {
            moveUnder(tree, path, *owner);
        }
    }
    root.children = std::move(kept);
}

} // namespace quillonix::platform::linux_desktop
