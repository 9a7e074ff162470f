/*
 * Builds element descriptions through chained calls that edit the element in place and return it.
 * The attribute setters share one find-or-create lookup by name, so each changes a single field
 * and keeps the others, in whatever order they are called.
 */
#include "platform/simulated/DesktopDescription.h"

#include <algorithm>

namespace quillonix::platform::simulated {

// The returned reference points into the attributes vector, so adding another attribute can
// invalidate it. New names go last, which keeps the advertised order.
AttributeDescription& ElementDescription::attributeDescription(const std::string& name) {
    auto found = std::find_if(attributes.begin(), attributes.end(),
                              [&](const AttributeDescription& attribute) { return attribute.name == name; });
    if (found != attributes.end()) {
        return *found;
    }
    AttributeDescription added;
    added.name = name;
    attributes.push_back(std::move(added));
    return attributes.back();
}

ElementDescription& ElementDescription::attribute(std::string name, DescribedValue value) {
    attributeDescription(name).value = std::move(value);
    return *this;
}

ElementDescription& ElementDescription::failingAttribute(std::string name, AXStatus status) {
    attributeDescription(name).readStatus = status;
    return *this;
}

// On a name not yet present this adds an attribute without a value.
ElementDescription& ElementDescription::settable(const std::string& name, bool isSettable) {
    attributeDescription(name).settable = isSettable;
    return *this;
}

ElementDescription& ElementDescription::transform(const std::string& name, TextTransform how) {
    attributeDescription(name).transform = how;
    return *this;
}

// Appends without looking for the name, so repeating a call leaves two entries.
ElementDescription& ElementDescription::action(std::string name, std::vector<Effect> effects, AXStatus status) {
    actions.push_back(ActionDescription{.name = std::move(name), .status = status, .effects = std::move(effects)});
    return *this;
}

// The id is stored unchecked, so the target may be described later.
ElementDescription& ElementDescription::childReference(std::string elementId) {
    ElementDescription referring;
    referring.referenceTo = std::move(elementId);
    children.push_back(std::move(referring));
    return *this;
}

} // namespace quillonix::platform::simulated
