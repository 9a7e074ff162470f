#include "platform/linux/atspi/WebPageWheelEvents.h"

#include "QuillonixComputerUseMacOSCore/ScrollWheelPaging.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <variant>

namespace quillonix::platform::linux_desktop {
namespace {

// Enough for any page's nesting; a cycle in a broken tree ends here.
constexpr int maximumAncestors = 200;
// Elements looked at below the hit in search of the page.
constexpr std::size_t maximumSearched = 5000;

std::optional<AXElement> elementAttribute(Accessibility& accessibility, const AXElement& element,
                                          const std::string& attribute) {
    const AXResult<AttributeValue> value = accessibility.copyAttributeValue(element, attribute);
    const auto* found = value.ok() ? std::get_if<AXElement>(&*value.value) : nullptr;
    return found ? std::optional<AXElement>(*found) : std::nullopt;
}

bool contains(const Rect& frame, Point point) {
    return point.x >= frame.minX() && point.x < frame.maxX() && point.y >= frame.minY() && point.y < frame.maxY();
}

std::optional<std::string> roleOf(Accessibility& accessibility, const AXElement& element) {
    const AXResult<AttributeValue> role = accessibility.copyAttributeValue(element, "AXRole");
    if (!role.ok()) return std::nullopt;
    const auto* text = std::get_if<std::string>(&*role.value);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace

WebPageWheelEvents::WebPageWheelEvents(std::unique_ptr<Events> input, Accessibility& accessibility,
                                       std::function<void(std::chrono::milliseconds)> pause)
    : input_(std::move(input)), accessibility_(accessibility), pause_(std::move(pause)) {
    if (!pause_) pause_ = [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); };
}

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

void WebPageWheelEvents::post(int tap, const Event& event) {
    postInParts(event, [&](const Event& part) { input_->post(tap, part); });
}

void WebPageWheelEvents::postToPid(int pid, const Event& event) {
    postInParts(event, [&](const Event& part) { input_->postToPid(pid, part); });
}

// A browser that falls behind its input takes the clicks that queued up as
// one wheel event, and scrolls a page at most for one (Chromium on a loaded
// machine moved exactly one page for three). So a scroll of more than most
// of a page goes out in parts of under a page each, with a pause after each
// for the browser to take it on its own.
void WebPageWheelEvents::postInParts(const Event& event, const std::function<void(const Event&)>& send) {
    std::optional<Size> page;
    const Event whole = scaledOnPage(event, page);
    if (!page || whole.wheel2 != 0) {
        send(whole);
        return;
    }
    const auto most = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.75 * page->height / longestClickDistance));
    std::int32_t left = whole.wheel1;
    while (true) {
        Event part = whole;
        part.wheel1 = std::clamp(left, -most, most);
        send(part);
        left -= part.wheel1;
        if (left == 0) return;
        pause_(pauseBetweenParts);
    }
}

Event WebPageWheelEvents::scaled(const Event& event) {
    std::optional<Size> page;
    return scaledOnPage(event, page);
}

Event WebPageWheelEvents::scaledOnPage(const Event& event, std::optional<Size>& page) {
    if (event.kind != EventKind::scrollWheel || (event.wheel1 == 0 && event.wheel2 == 0)) return event;
    page = pageAt(event.location);
    if (!page) return event;
    Event result = event;
    using core::ScrollWheelPaging;
    result.wheel1 = ScrollWheelPaging::clicks(event.wheel1, page->height, webPageClickDistance).value_or(event.wheel1);
    result.wheel2 = ScrollWheelPaging::clicks(event.wheel2, page->width, webPageClickDistance).value_or(event.wheel2);
    return result;
}

std::optional<Size> WebPageWheelEvents::pageAt(Point point) {
    const AXElement systemWide = accessibility_.createSystemWide();
    AXResult<AXElement> hit =
        accessibility_.copyElementAtPosition(systemWide, static_cast<float>(point.x), static_cast<float>(point.y));
    if (!hit.ok()) return std::nullopt;
    // Under the page: a text or a control inside it.
    std::optional<AXElement> window;
    std::optional<AXElement> pageAbove;
    for (std::optional<AXElement> current = *hit.value; current && !window;
         current = elementAttribute(accessibility_, *current, "AXParent")) {
        const std::optional<std::string> role = roleOf(accessibility_, *current);
        if (role == "AXWebArea" && !pageAbove) pageAbove = current;
        if (role == "AXWindow") window = current;
    }
    if (pageAbove) {
        if (const std::optional<Rect> frame = frameOf(*pageAbove)) return frame->size;
        return window ? pageInWindow(*window) : std::nullopt;
    }
    if (!window) return std::nullopt;
    // Over the page: browsers wrap it in containers that claim no area of
    // their own, so the hit stops above it. The smallest page under the
    // point is the one that scrolls there (a frame inside a page is smaller
    // than the page).
    std::optional<Rect> page;
    bool framelessPage = false;
    std::vector<AXElement> pending{*window};
    for (std::size_t visited = 0; !pending.empty() && visited < maximumSearched; ++visited) {
        const AXElement element = std::move(pending.back());
        pending.pop_back();
        if (roleOf(accessibility_, element) == "AXWebArea") {
            const std::optional<Rect> frame = frameOf(element);
            if (!frame) framelessPage = true;
            if (frame && contains(*frame, point) && (!page || frame->area() < page->area())) page = frame;
        }
        const AXResult<AttributeValue> children = accessibility_.copyAttributeValue(element, "AXChildren");
        if (const auto* list = children.ok() ? std::get_if<std::vector<AXElement>>(&*children.value) : nullptr) {
            pending.insert(pending.end(), list->begin(), list->end());
        }
    }
    if (page) return page->size;
    return framelessPage ? pageInWindow(*window) : std::nullopt;
}

std::optional<Size> WebPageWheelEvents::pageInWindow(const AXElement& window) {
    const std::optional<Rect> frame = frameOf(window);
    if (!frame) return std::nullopt;
    return Size{frame->width(), std::max(frame->height() - browserChromeHeight, 0.0)};
}

std::optional<Rect> WebPageWheelEvents::frameOf(const AXElement& element) {
    const AXResult<AttributeValue> position = accessibility_.copyAttributeValue(element, "AXPosition");
    const AXResult<AttributeValue> size = accessibility_.copyAttributeValue(element, "AXSize");
    const auto* origin = position.ok() ? std::get_if<Point>(&*position.value) : nullptr;
    const auto* extent = size.ok() ? std::get_if<Size>(&*size.value) : nullptr;
    if (!origin || !extent) return std::nullopt;
    return Rect{*origin, *extent};
}

} // namespace quillonix::platform::linux_desktop
