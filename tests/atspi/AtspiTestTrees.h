/*
 * Builds small application trees in memory and lists what the visibility rules show of them. A
 * TreeBuilder starts with the application root, and nodes are then added parent first, because the
 * order of adding is the order of children that shownPaths reports.
 */
#pragma once
// Small application trees for the AT-SPI rule tests, built by name.

#include "platform/linux/atspi/AtspiTreeCache.h"
#include "platform/linux/atspi/AtspiVisibility.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop::testtrees {

template <typename... State>
AtspiStates states(State... set) {
    // The fold starts from a 64-bit zero, so states() with no argument is a valid empty set.
    return AtspiStates{(std::uint64_t{0} | ... | (std::uint64_t{1} << static_cast<std::uint32_t>(set)))};
}

inline const AtspiStates onScreen = states(AtspiState::visible, AtspiState::showing);

// A small tree built by name: each node under its parent, in order.
struct TreeBuilder {
    AtspiAppTree tree;
    TreeBuilder() { add("", atspiRootPath, atspirole::application, {}); }
    AtspiNode& add(const std::string& parent, const std::string& path, std::uint32_t role, AtspiStates set,
                   std::optional<Rect> extents = std::nullopt, const std::string& name = "") {
        AtspiNode& node = tree.nodes[path];
        node.path = path;
        node.parent = parent;
        node.role = role;
        node.states = set;
        node.extents = extents;
        node.name = name;
        // The root has an empty parent and so enters no child list.
        if (!parent.empty()) tree.nodes[parent].children.push_back(path);
        return node;
    }
};

inline std::vector<std::string> shownPaths(const AtspiAppTree& tree, const std::string& path) {
    std::vector<std::string> result;
    // The path must already be in the tree, as the result of find is dereferenced unchecked.
    for (const AtspiNode* node : AtspiVisibility::shownChildren(tree, *tree.find(path))) result.push_back(node->path);
    return result;
}

} // namespace quillonix::platform::linux_desktop::testtrees
