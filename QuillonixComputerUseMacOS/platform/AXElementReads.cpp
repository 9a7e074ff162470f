#include "platform/AXElementReads.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

namespace quillonix {

using platform::AttributeValue;
using platform::AXElement;

namespace {

std::optional<AttributeValue> read(platform::Accessibility& accessibility, const AXElement& element,
                                   const std::string& name) {
    platform::AXResult<AttributeValue> result = accessibility.copyAttributeValue(element, name);
    if (!result.ok()) {
        return std::nullopt;
    }
    return std::move(result.value);
}

} // namespace

std::optional<std::string> AXElementReads::text(const AttributeValue& value) {
    if (const auto* string = std::get_if<std::string>(&value)) {
        std::string trimmed = core::UnicodeText::trimmed(*string);
        if (trimmed.empty()) {
            return std::nullopt;
        }
        return trimmed;
    }
    if (const auto* url = std::get_if<platform::AXURL>(&value)) {
        return url->absoluteString;
    }
    return std::nullopt;
}

std::optional<std::vector<AXElement>> AXElementReads::elements(const AttributeValue& value) {
    if (const auto* list = std::get_if<std::vector<AXElement>>(&value)) {
        return *list;
    }
    return std::nullopt;
}

std::optional<platform::Rect> AXElementReads::frame(const std::optional<AttributeValue>& position,
                                                    const std::optional<AttributeValue>& size) {
    if (!position || !size) {
        return std::nullopt;
    }
    const auto* origin = std::get_if<platform::Point>(&*position);
    const auto* extent = std::get_if<platform::Size>(&*size);
    if (origin == nullptr || extent == nullptr) {
        return std::nullopt;
    }
    return platform::Rect{*origin, *extent};
}

std::optional<std::string> AXElementReads::stringAttribute(platform::Accessibility& accessibility,
                                                           const AXElement& element, const std::string& name) {
    std::optional<AttributeValue> value = read(accessibility, element, name);
    return value ? text(*value) : std::nullopt;
}

std::optional<std::string> AXElementReads::rawStringAttribute(platform::Accessibility& accessibility,
                                                              const AXElement& element, const std::string& name) {
    std::optional<AttributeValue> value = read(accessibility, element, name);
    if (!value) {
        return std::nullopt;
    }
    if (auto* string = std::get_if<std::string>(&*value)) {
        return std::move(*string);
    }
    return std::nullopt;
}

std::optional<platform::AXNumber> AXElementReads::numberAttribute(platform::Accessibility& accessibility,
                                                                  const AXElement& element, const std::string& name) {
    std::optional<AttributeValue> value = read(accessibility, element, name);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<platform::AXNumber>(&*value)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<std::vector<AXElement>> AXElementReads::copyArray(platform::Accessibility& accessibility,
                                                                const AXElement& element, const std::string& name) {
    std::optional<AttributeValue> value = read(accessibility, element, name);
    return value ? elements(*value) : std::nullopt;
}

std::vector<std::string> AXElementReads::actions(platform::Accessibility& accessibility, const AXElement& element) {
    platform::AXResult<std::vector<std::string>> result = accessibility.copyActionNames(element);
    if (!result.ok()) {
        return {};
    }
    return std::move(*result.value);
}

std::optional<platform::Rect> AXElementReads::absoluteFrame(platform::Accessibility& accessibility,
                                                            const AXElement& element) {
    std::optional<AttributeValue> position = read(accessibility, element, "AXPosition");
    if (!position) {
        return std::nullopt;
    }
    return frame(position, read(accessibility, element, "AXSize"));
}

} // namespace quillonix
