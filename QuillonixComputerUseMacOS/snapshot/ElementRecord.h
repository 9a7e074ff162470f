#pragma once

#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace quillonix {

// What a numbered snapshot line stands for, kept so that a later action can
// find the element again and check that the number still means the same one.
struct ElementRecord {
    int index;
    platform::AXElement element;
    // Every action the element reported, unfiltered, in platform order.
    std::vector<std::string> actions;
    // Role, role description, title, label, link text, URL and meaningful
    // actions: what identifies the element while its value and state change.
    std::string signature;
};

// The element's frame relative to the top-left corner of the window at
// `windowOrigin`, read from the application when asked; none when the
// element reports no position or size. No line of a rendered tree shows a
// frame, and on a real desktop a frame can cost a round trip of its own, so
// a snapshot keeps none: the action that needs one reads it from the same
// fresh observation it acts on, as the rendering would have.
std::optional<platform::Rect> readLocalFrame(platform::Accessibility& accessibility, const ElementRecord& record,
                                             platform::Point windowOrigin);

} // namespace quillonix
