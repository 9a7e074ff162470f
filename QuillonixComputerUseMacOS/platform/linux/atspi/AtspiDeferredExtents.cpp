#include "platform/linux/atspi/AtspiDeferredExtents.h"

#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiVisibility.h"

#include <gio/gio.h>

namespace quillonix::platform::linux_desktop {
namespace {

bool insideWebContent(const AtspiAppTree& tree, const AtspiNode& node) {
    const AtspiNode* current = &node;
    for (std::size_t depth = 0; current && depth < AtspiTreeCache::maximumObjects; ++depth) {
        if (current->role == atspirole::documentWeb || current->axRole) return true;
        current = current->parent.empty() ? nullptr : tree.find(current->parent);
    }
    return false;
}

} // namespace

bool AtspiDeferredExtents::canWait(const AtspiAppTree& tree, const AtspiNode& node) {
    // GTK 4 tells by its areas what is shown.
    if (tree.toolkit.placesInWindow() || node.parent.empty()) return false;
    // Windows are paired with the screen's by their frames, and stray
    // popups given to the window they lie over.
    const AtspiNode* parent = tree.find(node.parent);
    if (!parent || parent->parent.empty()) return false;
    // A popup without area is closed, a menu bar without one hidden
    // (AtspiVisibility).
    if (AtspiVisibility::shownByArea(tree, node)) return false;
    return !insideWebContent(tree, node);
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
