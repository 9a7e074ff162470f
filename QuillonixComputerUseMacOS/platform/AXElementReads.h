#pragma once

#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace quillonix {

// Single reads of an element outside a snapshot (window lookup, actions,
// input), and the conversions of raw accessibility values that the snapshot
// reader shares with them. Every failure reads as absence.
struct AXElementReads {
    // Conversions.
    // A string, trimmed of Unicode white space and line breaks, when anything
    // is left; a URL as its absolute string, untrimmed; otherwise absent.
    static std::optional<std::string> text(const platform::AttributeValue& value);
    // Only a list of elements counts; anything else is absent.
    static std::optional<std::vector<platform::AXElement>> elements(const platform::AttributeValue& value);
    // A position plus a size, both of the right packed kind.
    static std::optional<platform::Rect> frame(const std::optional<platform::AttributeValue>& position,
                                               const std::optional<platform::AttributeValue>& size);

    // Uncached reads, one platform call each (two for the frame).
    static std::optional<std::string> stringAttribute(platform::Accessibility& accessibility,
                                                      const platform::AXElement& element, const std::string& name);
    // The string exactly as stored, untrimmed; absent unless it is a string.
    static std::optional<std::string> rawStringAttribute(platform::Accessibility& accessibility,
                                                         const platform::AXElement& element, const std::string& name);
    static std::optional<platform::AXNumber> numberAttribute(platform::Accessibility& accessibility,
                                                             const platform::AXElement& element,
                                                             const std::string& name);
    static std::optional<std::vector<platform::AXElement>> copyArray(platform::Accessibility& accessibility,
                                                                     const platform::AXElement& element,
                                                                     const std::string& name);
    static std::vector<std::string> actions(platform::Accessibility& accessibility, const platform::AXElement& element);
    static std::optional<platform::Rect> absoluteFrame(platform::Accessibility& accessibility,
                                                       const platform::AXElement& element);
};

} // namespace quillonix
