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
    // Relative to the observed window's top-left corner; absent when the
    // element reports no position or size.
    std::optional<platform::Rect> localFrame;
    // Every action the element reported, unfiltered, in platform order.
    std::vector<std::string> actions;
    // Role, role description, title, label, link text, URL and meaningful
    // actions: what identifies the element while its value and state change.
    std::string signature;
};

} // namespace quillonix
