/*
 * Wraps another Events and adjusts scroll wheel events that land on a web page, passing the rest
 * through unchanged. Events are created by the wrapped object as they are; the change comes on
 * posting, when scaled looks up the page under the event's location through accessibility and
 * converts the wheel amounts by the page's size. If no page or size is found, the event is posted
 * as it was.
 */
#include "platform/linux/WebPageWheelEvents.h"

#include "QuillonixComputerUseMacOSCore/ScrollWheelPaging.h"

#include <utility>
#include <variant>

namespace quillonix::platform::linux_desktop {
namespace {

// Enough for any page's nesting; a cycle in a broken tree ends here.
constexpr int maximumAncestors = 200;

// A failed read and a value that is not a string both give nothing, which compares unequal to any
// role, so pageAt simply climbs on.
std::optional<std::string> roleOf(Accessibility& accessibility, const AXElement& element) {
    const AXResult<AttributeValue> role = accessibility.copyAttributeValue(element, "AXRole");
    if (!role.ok()) return std::nullopt;
    const auto* text = std::get_if<std::string>(&*role.value);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace

WebPageWheelEvents::WebPageWheelEvents(std::unique_ptr<Events> input, Accessibility& accessibility)
    : input_(std::move(input)), accessibility_(accessibility) {}

std::optional<EventSource> WebPageWheelEvents::createSource(int state) { return input_->createSource(state); }

std::optional<Event> WebPageWheelEvents::createMouseEvent(const std::optional<EventSource>& source,
                                                          MouseEventType type, Point location, int button) {
    return input_->createMouseEvent(source, type, location, button);
}

std::optional<Event> WebPageWheelEvents::createKeyboardEvent(const std::optional<EventSource>& source,
                                                             std::uint16_t keyCode, bool keyDown) {
    return input_->createKeyboardEvent(source, keyCode, keyDown);
}

std::optional<Event> WebPageWheelEvents::createScrollWheelEvent(const std::optional<EventSource>& source, int units,
                                                                int wheelCount, std::int32_t wheel1,
                                                                std::int32_t wheel2, std::int32_t wheel3) {
    return input_->createScrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
}

void WebPageWheelEvents::post(int tap, const Event& event) { input_->post(tap, scaled(event)); }

void WebPageWheelEvents::postToPid(int pid, const Event& event) { input_->postToPid(pid, scaled(event)); }

Event WebPageWheelEvents::scaled(const Event& event) {
    // Checked first because pageAt queries the accessibility tree several times, which other
    // events should not pay for.
    if (event.kind != EventKind::scrollWheel || (event.wheel1 == 0 && event.wheel2 == 0)) return event;
    const std::optional<Size> page = pageAt(event.location);
    if (!page) return event;
    Event result = event;
    using core::ScrollWheelPaging;
    // wheel1 is measured against the page's height and wheel2 against its width. Where clicks
    // gives no value, that wheel keeps its original amount, independently of the other.
    result.wheel1 = ScrollWheelPaging::clicks(event.wheel1, page->height, webPageClickDistance).value_or(event.wheel1);
    result.wheel2 = ScrollWheelPaging::clicks(event.wheel2, page->width, webPageClickDistance).value_or(event.wheel2);
    return result;
}

std::optional<Size> WebPageWheelEvents::pageAt(Point point) {
    const AXElement systemWide = accessibility_.createSystemWide();
    AXResult<AXElement> hit =
        accessibility_.copyElementAtPosition(systemWide, static_cast<float>(point.x), static_cast<float>(point.y));
    if (!hit.ok()) return std::nullopt;
    AXElement current = std::move(*hit.value);
    for (int depth = 0; depth < maximumAncestors; ++depth) {
        // Climbing from the hit element meets the innermost page first, so a frame with its own
        // web area is measured by its own size. If that size cannot be read, the search ends
        // without trying an outer page.
        if (roleOf(accessibility_, current) == "AXWebArea") {
            const AXResult<AttributeValue> size = accessibility_.copyAttributeValue(current, "AXSize");
            const auto* value = size.ok() ? std::get_if<Size>(&*size.value) : nullptr;
            return value ? std::optional<Size>(*value) : std::nullopt;
        }
        AXResult<AttributeValue> parent = accessibility_.copyAttributeValue(current, "AXParent");
        const auto* next = parent.ok() ? std::get_if<AXElement>(&*parent.value) : nullptr;
        // The top of the tree, or a parent that cannot be read: the point is not on a page.
        if (!next) return std::nullopt;
        current = *next;
    }
    return std::nullopt;
}

} // namespace quillonix::platform::linux_desktop
