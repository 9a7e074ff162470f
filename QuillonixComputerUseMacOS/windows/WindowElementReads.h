#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillonix {

// Single accessibility reads the window lookup needs beyond the shared text,
// number, list and frame reads. A failed read, or a value of another kind,
// reads as nothing.
struct WindowElementReads {
    static std::optional<platform::AXElement> elementAttribute(platform::Accessibility& accessibility,
                                                               const platform::AXElement& element,
                                                               const std::string& name);
    static std::optional<bool> booleanAttribute(platform::Accessibility& accessibility,
                                                const platform::AXElement& element, const std::string& name);
    // "AXWindowNumber" as an unsigned 32-bit window number.
    static std::optional<std::uint32_t> windowNumber(platform::Accessibility& accessibility,
                                                     const platform::AXElement& element);
};

} // namespace quillonix
