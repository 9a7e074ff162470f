#include "windows/WindowElementReads.h"

#include "platform/AXElementReads.h"
#include "windows/WindowRecordValues.h"

namespace quillonix {

std::optional<platform::AXElement> WindowElementReads::elementAttribute(platform::Accessibility& accessibility,
                                                                        const platform::AXElement& element,
                                                                        const std::string& name) {
    platform::AXResult<platform::AttributeValue> result = accessibility.copyAttributeValue(element, name);
    // This check has to precede the dereference of the result's value below.
    if (!result.ok()) return std::nullopt;
    if (const auto* found = std::get_if<platform::AXElement>(&*result.value)) return *found;
    return std::nullopt;
}

std::optional<bool> WindowElementReads::booleanAttribute(platform::Accessibility& accessibility,
                                                         const platform::AXElement& element, const std::string& name) {
    platform::AXResult<platform::AttributeValue> result = accessibility.copyAttributeValue(element, name);
    if (!result.ok()) return std::nullopt;
    // An attribute that reads false comes back as an optional holding false, so callers must test
    // presence and value separately.
    if (const auto* flag = std::get_if<bool>(&*result.value)) return *flag;
    return std::nullopt;
}

std::optional<std::uint32_t> WindowElementReads::windowNumber(platform::Accessibility& accessibility,
                                                              const platform::AXElement& element) {
    const std::optional<platform::AXNumber> number =
        AXElementReads::numberAttribute(accessibility, element, "AXWindowNumber");
    if (!number) return std::nullopt;
    // The conversion wraps instead of rejecting: -1 becomes 4294967295.
    return windowrecord::uint32Value(*number);
}

} // namespace quillonix
