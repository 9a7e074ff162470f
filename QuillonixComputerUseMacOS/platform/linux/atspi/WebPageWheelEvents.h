#pragma once

#include "platform/Accessibility.h"
#include "platform/Events.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillonix::platform::linux_desktop {

// Wheel events over a web page, scaled to the page. XTest turns each line of
// a wheel event into one click of the wheel, which suits toolkits that
// scroll a line per click; browsers scroll a fixed distance per click
// instead (measured on Xvfb at 96 dpi: Firefox ESR 114 pixels, Chromium
// 120), so twelve clicks, the page a wheel event asks for, move about one
// and a half of their pages. Over a web page the lines become the clicks
// that move as many of that page's heights (widths for a sideways scroll),
// by ScrollWheelPaging. Everything else passes through unchanged.
class WebPageWheelEvents final : public Events {
public:
    // Pixels one click of the wheel scrolls a web page, between the two
    // browsers' figures.
    static constexpr double webPageClickDistance = 117;
    // The longer of the two, for parts that must stay under a page.
    static constexpr double longestClickDistance = 120;
    static constexpr std::chrono::milliseconds pauseBetweenParts{120};
    // What a browser's window shows above its page (Firefox ESR 85 points,
    // Chromium 100 to 150), for when only the window's size is known.
    static constexpr double browserChromeHeight = 110;

    // `pause` waits between the parts of a long scroll (a sleep unless given).
    WebPageWheelEvents(std::unique_ptr<Events> input, Accessibility& accessibility,
                       std::function<void(std::chrono::milliseconds)> pause = {});

    std::optional<EventSource> createSource(int state) override;
    std::optional<Event> createMouseEvent(const std::optional<EventSource>& source, MouseEventType type,
                                          Point location, int button) override;
    std::optional<Event> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                             bool keyDown) override;
    std::optional<Event> createScrollWheelEvent(const std::optional<EventSource>& source, int units, int wheelCount,
                                                std::int32_t wheel1, std::int32_t wheel2,
                                                std::int32_t wheel3) override;
    void post(int tap, const Event& event) override;
    void postToPid(int pid, const Event& event) override;
    void releaseHeld() override { input_->releaseHeld(); }

    // `event` as the page under its location should receive it.
    Event scaled(const Event& event);

private:
    // The size of the innermost web page under `point`, if one is there.
    std::optional<Size> pageAt(Point point);
    Event scaledOnPage(const Event& event, std::optional<Size>& page);
    void postInParts(const Event& event, const std::function<void(const Event&)>& send);
    // A browser busy enough to leave its page's extents unread still has
    // its window: the page is the window less its tab strip and tool bar.
    std::optional<Size> pageInWindow(const AXElement& window);
    std::optional<Rect> frameOf(const AXElement& element);

    std::unique_ptr<Events> input_;
    Accessibility& accessibility_;
    std::function<void(std::chrono::milliseconds)> pause_;
};

} // namespace quillonix::platform::linux_desktop
