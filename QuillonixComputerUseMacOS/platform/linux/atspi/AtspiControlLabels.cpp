/*
 * Finds words for nameless controls in two passes: first the labels that a control's relation set
 * names, then, for fields still without words, a label among their siblings chosen by its place.
 * textFor is the way in: on the first question about a tree it has readAll work out the detailed
 * controls together, and it answers later questions from that result. A control outside that
 * result goes through the same two passes alone. Placement compares extents, so any that were
 * deferred are read into the tree before the second pass chooses.
 */
#include "platform/linux/atspi/AtspiControlLabels.h"

#include "QuillonixComputerUseMacOSCore/AccessibleNames.h"
#include "platform/linux/atspi/AtspiDeferredExtents.h"
#include "platform/linux/atspi/AtspiRoles.h"

#include <gio/gio.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr std::uint32_t labelledByRelation = 2;
// Of the labels one relation names; more are never meant as one name.
constexpr std::size_t mostLabelsPerControl = 4;
// Trees of applications that have quit are not kept beyond this.
constexpr std::size_t mostApplications = 32;

std::string labelWords(const AtspiNode& label) {
    // The name wins over the text content. Both branches give a temporary string, which the
    // reference keeps alive until the function returns.
    const std::string& words = !label.name.empty() ? label.name : label.text.value_or("");
    return core::AccessibleNames::isToolkitTypeName(words) ? std::string() : words;
}

core::AccessibleNames::Box boxOf(const Rect& rect) {
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

} // namespace

// Fields whose label forms place beside them. Not sliders, lists or
// tables: the text beside a slider is its value, beside a list a heading.
bool AtspiControlLabels::placedBesideLabel(std::uint32_t role) {
    switch (role) {
    case 5:   // calendar
    case atspirole::comboBox:
    case atspirole::passwordText:
    case atspirole::spinButton:
    case 61:  // text
    case 79:  // entry
        return true;
    }
    return false;
}

namespace {

bool nameless(const AtspiNode& node) {
    return node.name.empty() || core::AccessibleNames::isToolkitTypeName(node.name);
}

// What the tree read looked at in detail: the objects on screen. Their
// extents were read, or left to be read when asked for.
bool detailed(const AtspiNode& node) { return node.extents.has_value() || node.extentsDeferred; }

// The words of the labels named, in their order.
std::string labelledByWords(const AtspiAppTree& tree, const AtspiNode& control, const std::vector<std::string>& labels) {
    std::string text;
    for (const std::string& path : labels) {
        const AtspiNode* label = tree.find(path);
        // Labels that are not in the tree are passed over, and so is a control that names itself.
        // The test compares addresses, so `control` must be the tree's own node and not a copy.
        if (!label || label == &control) continue;
        const std::string words = labelWords(*label);
        if (words.empty()) continue;
        // Labels \"First\" and \"name\" give \"First name\"; a label without words adds no space.
        if (!text.empty()) text += ' ';
        text += words;
    }
    return text;
}

// The text of the label placed beside a field among its siblings.
std::string besideLabelText(const AtspiAppTree& tree, const AtspiNode& node) {
    // Without extents of its own the field cannot be compared with anything, and the result is
    // empty.
    const AtspiNode* parent = node.extents ? tree.find(node.parent) : nullptr;
    if (!parent) return {};
    std::vector<const AtspiNode*> labels;
    std::vector<core::AccessibleNames::Box> boxes;
    for (const std::string& path : parent->children) {
        const AtspiNode* sibling = tree.find(path);
        // Labels without words are left out here, so that one of them cannot be chosen in place of
        // a label that has some. Both lists grow together, which lets the chosen index of a box
        // pick its label.
        if (!sibling || sibling->role != atspirole::label || !sibling->extents || labelWords(*sibling).empty()) continue;
        labels.push_back(sibling);
        boxes.push_back(boxOf(*sibling->extents));
    }
    const std::optional<std::size_t> chosen = core::AccessibleNames::besideLabel(boxOf(*node.extents), boxes);
    return chosen ? labelWords(*labels[*chosen]) : std::string();
}

// The control itself and the labels beside it whose extents waited.
void addDeferredPlaces(const AtspiAppTree& tree, const AtspiNode& control, std::vector<std::string>& paths) {
    if (control.extentsDeferred) paths.push_back(control.path);
    const AtspiNode* parent = tree.find(control.parent);
    if (!parent) return;
    for (const std::string& path : parent->children) {
        const AtspiNode* sibling = tree.find(path);
        if (sibling && sibling->role == atspirole::label && sibling->extentsDeferred) paths.push_back(path);
    }
}

} // namespace

std::vector<std::string> AtspiControlLabels::labelsIn(GVariant* relationSet, const std::string& bus) {
    std::vector<std::string> labels;
    GVariant* relations = g_variant_get_child_value(relationSet, 0);
    const gsize count = g_variant_n_children(relations);
    for (gsize index = 0; index < count; ++index) {
        guint32 type = 0;
        GVariant* targets = nullptr;
        // The targets come with their own reference, released for every relation, also for those
        // of another type.
        g_variant_get_child(relations, index, "(u@a(so))", &type, &targets);
        // The limit holds for each relation: of six targets the first four are looked at.
        const gsize targetCount = std::min<gsize>(g_variant_n_children(targets), mostLabelsPerControl);
        for (gsize target = 0; type == labelledByRelation && target < targetCount; ++target) {
            const gchar* targetBus = nullptr;
            const gchar* path = nullptr;
            g_variant_get_child(targets, target, "(&s&o)", &targetBus, &path);
            // Paths are unique only within one bus, and they are later looked up in the tree of
            // this one, so targets of other applications are dropped.
            if (targetBus && path && bus == targetBus) labels.emplace_back(path);
        }
        g_variant_unref(targets);
    }
    g_variant_unref(relations);
    return labels;
}

bool AtspiControlLabels::wantsLabels(const AtspiNode& node) { return takesLabels(node.role) && nameless(node); }

// Wider than placedBesideLabel: lists, list boxes, sliders, trees and tree tables get their words
// from a relation only.
bool AtspiControlLabels::takesLabels(std::uint32_t role) {
    switch (role) {
    case 5:   // calendar
    case atspirole::comboBox:
    case 31:  // list
    case atspirole::passwordText:
    case 51:  // slider
    case atspirole::spinButton:
    case 61:  // text
    case 65:  // tree
    case 66:  // tree table
    case 79:  // entry
    case 98:  // list box
        return true;
    }
    return false;
}

std::string AtspiControlLabels::textFor(AtspiBus& bus, const AtspiAppTree& tree, const AtspiNode& control) {
    auto known = byBus_.find(tree.bus);
    // A tree with another takenAt is a new reading, so the labels kept for the earlier one are
    // replaced as a whole.
    if (known == byBus_.end() || known->second.takenAt != tree.takenAt) {
        if (byBus_.size() >= mostApplications) {
            // Drops every application but this one. A new application that finds 32 entries clears
            // them all and is then the only one held.
            std::erase_if(byBus_, [&](const auto& entry) { return entry.first != tree.bus; });
        }
        Labels& labels = byBus_[tree.bus];
        labels = Labels{tree.takenAt, readAll(bus, const_cast<AtspiAppTree&>(tree))};
        known = byBus_.find(tree.bus);
    }
    std::map<std::string, std::string>& byPath = known->second.byPath;
    // An empty text counts as found, so a control without a label is not asked about again for
    // this tree.
    if (const auto found = byPath.find(control.path); found != byPath.end()) return found->second;
    // A control the tree read did not look at in detail: read on its own.
    AtspiAppTree& mutableTree = const_cast<AtspiAppTree&>(tree);
    std::string text;
    if (control.labelledBy) {
        text = labelledByWords(tree, control, *control.labelledBy);
    } else if (GVariant* reply = bus.call(tree.bus, control.path, "org.a11y.atspi.Accessible", "GetRelationSet",
                                          nullptr, "(a(ua(so)))")) {
        text = labelledByWords(tree, control, labelsIn(reply, tree.bus));
        g_variant_unref(reply);
    }
    if (text.empty() && placedBesideLabel(control.role)) {
        std::vector<std::string> deferred;
        addDeferredPlaces(tree, control, deferred);
        if (!deferred.empty()) AtspiDeferredExtents::read(bus, mutableTree, deferred);
        text = besideLabelText(tree, control);
    }
    // Stored even when empty or when the call failed; the next attempt comes with a new tree.
    byPath[control.path] = text;
    return text;
}

std::map<std::string, std::string> AtspiControlLabels::readAll(AtspiBus& bus, AtspiAppTree& tree) {
    std::map<std::string, std::string> texts;
    {
        // The handlers write to `texts` and run inside `run`, so the relation answers are complete
        // when this block ends and the extents are read.
        AtspiBus::Batch batch(bus);
        for (const auto& [path, node] : tree.nodes) {
            if (!wantsLabels(node) || !detailed(node)) continue;
            if (node.labelledBy) {
                texts[path] = labelledByWords(tree, node, *node.labelledBy);
                continue;
            }
            // Makes an empty entry before the reply is known. A control whose call fails then
            // still reaches the placement pass below.
            texts[path];
            // The handler keeps the node's address, so the tree's nodes must stay in place until
            // the batch has run.
            const AtspiNode* control = &node;
            batch.add(tree.bus, path, "org.a11y.atspi.Accessible", "GetRelationSet", nullptr, "(a(ua(so)))",
                      [&tree, &texts, control](GVariant* reply) {
                          if (reply) texts[control->path] = labelledByWords(tree, *control, labelsIn(reply, tree.bus));
                      });
        }
        batch.run(AtspiBus::callTimeout);
    }
    std::vector<std::string> deferred;
    std::vector<const AtspiNode*> besideLabels;
    for (const auto& [path, text] : texts) {
        const AtspiNode* control = tree.find(path);
        if (!text.empty() || !control || !placedBesideLabel(control->role)) continue;
        besideLabels.push_back(control);
        // Two fields under one parent add the same labels twice. The second mention costs no call,
        // because queuing the first clears the label's extentsDeferred.
        addDeferredPlaces(tree, *control, deferred);
    }
    if (!deferred.empty()) AtspiDeferredExtents::read(bus, tree, deferred);
    // Runs after the extents of all fields were asked for in one batch; a field whose extents did
    // not arrive keeps an empty text.
    for (const AtspiNode* control : besideLabels) texts[control->path] = besideLabelText(tree, *control);
    return texts;
}

} // namespace quillonix::platform::linux_desktop
