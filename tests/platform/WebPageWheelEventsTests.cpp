#include "PlatformTestDesktop.h"

#include "platform/linux/atspi/WebPageWheelEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace quillonix::platform::simulated::testing {
namespace {

using linux_desktop::WebPageWheelEvents;

// Keeps what reaches the desktop's input.
class RecordedInput final : public Events {
public:
    explicit RecordedInput(std::vector<Event>& posted) : posted_(posted) {}
    std::optional<EventSource> createSource(int state) override { return EventSource{state}; }
    std::optional<Event> createMouseEvent(const std::optional<EventSource>& source, MouseEventType type,
                                          Point location, int button) override {
        return mouseEvent(source, type, location, button);
    }
    std::optional<Event> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                             bool keyDown) override {
        return keyboardEvent(source, keyCode, keyDown);
    }
    std::optional<Event> createScrollWheelEvent(const std::optional<EventSource>& source, int units, int wheelCount,
                                                std::int32_t wheel1, std::int32_t wheel2,
                                                std::int32_t wheel3) override {
        return scrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
    }
    // Both routes append to the same list and drop the tap or pid, so a test sees the events in
    // posting order but not which route they took.
    void post(int, const Event& event) override { posted_.push_back(event); }
    void postToPid(int, const Event& event) override { posted_.push_back(event); }

private:
    // A reference, because WebPageWheelEvents takes ownership of the recorder and the test still
    // has to read the events. The vector must outlive the recorder, so the tests declare it first.
    std::vector<Event>& posted_;
};

// The wheel events posted, with the parts of one scroll (at one place, one
// after another) taken together.
std::vector<Event> joined(const std::vector<Event>& posted) {
    std::vector<Event> scrolls;
    for (const Event& event : posted) {
        if (!scrolls.empty() && event.kind == EventKind::scrollWheel && scrolls.back().kind == EventKind::scrollWheel &&
            scrolls.back().location == event.location && scrolls.back().wheel2 == 0 && event.wheel2 == 0) {
            scrolls.back().wheel1 += event.wheel1;
        } else {
            scrolls.push_back(event);
        }
    }
    return scrolls;
}

const auto noPause = [](std::chrono::milliseconds) {};

// Builds both the sent and the expected events, so a comparison fails if anything besides the
// wheel amounts was changed on the way.
Event wheelAt(double x, double y, std::int32_t vertical, std::int32_t horizontal) {
    Event event = scrollWheelEvent(std::nullopt, scrollEventUnitLine, 2, vertical, horizontal, 0);
    setLocation(event, {x, y});
    return event;
}

// The editor's window (at 100, 100) shows a page of 585 by 351 points above
// a plain tool bar.
TEST(WebPageWheelEvents, LinesOverAWebPageBecomeClicksThatMoveAsManyOfItsPages) {
    const auto desktop = editor(
        {element("AXWebArea").named("page").at(0, 0, 585, 351).child(element("AXGroup").at(0, 0, 585, 700).child(
             element("AXStaticText").named("paragraph").at(10, 10, 300, 20))),
         element("AXGroup").named("tools").at(0, 360, 600, 40)});
    std::vector<Event> posted;
    WebPageWheelEvents events(std::make_unique<RecordedInput>(posted), *desktop, noPause);

    struct Case {
        const char* where;
        Event sent;
        Event received;
    };
    const Case cases[] = {
        // A page down: 351 / 117 = 3 clicks; two pages right: 1170 / 117 = 10.
        {"paragraph", wheelAt(150, 120, -12, 0), wheelAt(150, 120, -3, 0)},
        {"paragraph", wheelAt(150, 120, 0, -24), wheelAt(150, 120, 0, -10)},
        {"page", wheelAt(650, 400, 6, 1), wheelAt(650, 400, 2, 1)},
        {"tool bar", wheelAt(150, 480, -12, 0), wheelAt(150, 480, -12, 0)},
        {"no window", wheelAt(1000, 800, -12, 0), wheelAt(1000, 800, -12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        posted.clear();
        events.postToPid(editorPid, c.sent);
        EXPECT_EQ(joined(posted), std::vector<Event>{c.received});
        posted.clear();
        events.post(hidEventTap, c.sent);
        EXPECT_EQ(joined(posted), std::vector<Event>{c.received});
    }

    // Other input is not looked at.
    posted.clear();
    const Event press = mouseEvent(EventSource{}, MouseEventType::leftMouseDown, {150, 120}, 0);
    events.postToPid(editorPid, press);
    EXPECT_EQ(posted, std::vector<Event>{press});
}

// Chromium holds its page in containers of no area, where a hit test stops
// above the page; a frame inside the page scrolls where it lies.
TEST(WebPageWheelEvents, APageInContainersOfNoAreaIsFoundBelowTheHit) {
    const auto desktop = editor({element("AXGroup").at(0, 0, 1, 1).child(
        element("AXWebArea").named("page").at(0, 0, 585, 351).child(
            element("AXWebArea").named("frame").at(100, 100, 200, 117)))});
    std::vector<Event> posted;
    WebPageWheelEvents events(std::make_unique<RecordedInput>(posted), *desktop, noPause);

    events.postToPid(editorPid, wheelAt(150, 120, -12, 0));
    events.postToPid(editorPid, wheelAt(250, 250, -12, 0));

    EXPECT_EQ(joined(posted), (std::vector<Event>{wheelAt(150, 120, -3, 0), wheelAt(250, 250, -1, 0)}));
}

// A page whose extents were not read is the window less the browser's tool
// bars: 400 - 110 points, two clicks.
TEST(WebPageWheelEvents, APageWithoutAFrameIsTakenFromItsWindow) {
    const auto desktop = editor({element("AXWebArea").named("page")});
    std::vector<Event> posted;
    WebPageWheelEvents events(std::make_unique<RecordedInput>(posted), *desktop, noPause);

    events.postToPid(editorPid, wheelAt(150, 120, -12, 0));

    EXPECT_EQ(joined(posted), std::vector<Event>{wheelAt(150, 120, -2, 0)});
}

// A browser behind on its input takes queued clicks as one event and moves
// a page at most for it: three pages (nine clicks of the 351-point page) go
// out in parts of under three quarters of a page, a pause after each.
TEST(WebPageWheelEvents, AScrollOfSeveralPagesGoesOutInPartsUnderAPage) {
    const auto desktop = editor({element("AXWebArea").named("page").at(0, 0, 585, 351)});
    std::vector<Event> posted;
    int pauses = 0;
    WebPageWheelEvents events(std::make_unique<RecordedInput>(posted), *desktop,
                              [&pauses](std::chrono::milliseconds length) {
                                  EXPECT_GT(length.count(), 0);
                                  ++pauses;
                              });

    events.postToPid(editorPid, wheelAt(150, 120, -36, 0));

    ASSERT_EQ(posted.size(), 5u);
    for (const Event& part : posted) EXPECT_LE(-part.wheel1 * 120.0, 0.75 * 351) << part.wheel1;
    EXPECT_EQ(joined(posted), std::vector<Event>{wheelAt(150, 120, -9, 0)});
    EXPECT_EQ(pauses, 4);
}

} // namespace
} // namespace quillonix::platform::simulated::testing
