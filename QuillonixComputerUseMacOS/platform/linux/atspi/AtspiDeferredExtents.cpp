#include "platform/linux/atspi/AtspiDeferredExtents.h"

#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiVisibility.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace quillonix::platform::linux_desktop {
namespace {

// The depth below which a subtree is never summed up as text.
constexpr int summaryDepth = 4;

std::string axRoleOf(const AtspiNode& node) { return AtspiRoles::axRole(node.role, node.states).role; }

bool isGroup(const std::string& role) { return role == "AXGroup" || role == "AXUnknown"; }

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

bool insideWebContent(const AtspiAppTree& tree, const AtspiNode& node) {
    const AtspiNode* current = &node;
    for (std::size_t depth = 0; current && depth < AtspiTreeCache::maximumObjects; ++depth) {
        if (current->role == atspirole::documentWeb || current->axRole) return true;
        current = current->parent.empty() ? nullptr : tree.find(current->parent);
    }
    return false;
}

// False only where a subtree certainly does not read as plain text: an
// object that is neither a group, a text, a link nor an image, or one too
// deep. Actions are not known yet, so they never decide.
bool mightBePlainText(const AtspiAppTree& tree, const AtspiNode& node, int depth, bool& sawText) {
    if (depth > summaryDepth) return false;
    const std::string role = axRoleOf(node);
    if (role == "AXStaticText" || role == "AXLink") {
        sawText = true;
    } else if (!isGroup(role) && role != "AXImage") {
        return false;
    }
    for (const AtspiNode* child : AtspiVisibility::shownChildren(tree, node)) {
        if (!mightBePlainText(tree, *child, depth + 1, sawText)) return false;
    }
    return true;
}

// Controls that stand for their whole subtree once they have a name: a
// rendered tree never walks below them.
bool isCompactControl(const std::string& role) {
    return role == "AXButton" || role == "AXCheckBox" || role == "AXComboBox" || role == "AXMenuItem" ||
           role == "AXRadioButton" || role == "AXTab" || role == "AXHeading" || role == "AXPopUpButton" ||
           role == "AXDisclosureTriangle";
}

// Below a named control, unless an open popup on the way up is shown
// beside the control that opened it rather than below it.
bool insideNamedControl(const AtspiAppTree& tree, const AtspiNode& node) {
    if (AtspiVisibility::isPopup(tree, node)) return false;
    const AtspiNode* current = node.parent.empty() ? nullptr : tree.find(node.parent);
    for (std::size_t depth = 0; current && !current->parent.empty() && depth < AtspiTreeCache::maximumObjects;
         ++depth) {
        if (isCompactControl(axRoleOf(*current)) && !blank(current->name)) return true;
        if (AtspiVisibility::isPopup(tree, *current)) return false;
        current = tree.find(current->parent);
    }
    return false;
}

} // namespace

bool AtspiDeferredExtents::canWait(const AtspiAppTree& tree, const AtspiNode& node) {
    if (tree.toolkit.placesInWindow() || node.parent.empty()) return false;
    if (insideWebContent(tree, node)) return false;
    if (insideNamedControl(tree, node)) return true;
    if (!isGroup(axRoleOf(node)) || !blank(node.name) || !blank(node.description)) return false;
    if (node.offers(atspiinterface::action) || node.offers(atspiinterface::hyperlink)) return false;
    if (!node.states.has(AtspiState::sensitive) || node.states.has(AtspiState::selected) ||
        node.states.has(AtspiState::expanded)) {
        return false;
    }
    bool sawText = false;
    return !(mightBePlainText(tree, node, 0, sawText) && sawText);
}

void AtspiDeferredExtents::add(AtspiBus::Batch& batch, const std::string& bus, AtspiNode& node) {
    node.extentsDeferred = false;
    AtspiNode* target = &node;
    batch.add(bus, node.path, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0U), "((iiii))",
              [target](GVariant* reply) {
                  if (!reply) return;
                  gint32 x = 0, y = 0, width = 0, height = 0;
                  g_variant_get(reply, "((iiii))", &x, &y, &width, &height);
                  target->extents = Rect{{double(x), double(y)}, {double(width), double(height)}};
              });
}

void AtspiDeferredExtents::read(AtspiBus& bus, AtspiAppTree& tree, const std::vector<std::string>& paths) {
    AtspiBus::Batch batch(bus);
    for (const std::string& path : paths) {
        const auto found = tree.nodes.find(path);
        if (found != tree.nodes.end() && found->second.extentsDeferred) add(batch, tree.bus, found->second);
    }
    batch.run(AtspiBus::callTimeout);
}

} // namespace quillonix::platform::linux_desktop
