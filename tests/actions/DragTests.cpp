/*
 * Runs drags against a simulated desktop and compares what was posted with an exact expected
 * sequence. Requests mostly go through ActionTest's "drag" action, whose JSON gives window
 * coordinates or element numbers; the pause test calls Input::drag directly with screen points. A
 * full drag is 13 events: a move, a press, ten drag steps and a release, and the pause counts and
 * the failure numbers below both rely on that order. Tests that look up element numbers clear the
 * event log before dragging, so that the log they compare holds the drag alone.
 */
#include "ClickTestDesktop.h"

#include "actions/MouseInput.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillonix::testing {
namespace {

using platform::MouseEventType;

PostedMouseEvent toNotes(MouseEventType type, double x, double y) {
    return {type, x, y, 0, 0, 0, notesPid};
}

// A drag from (x0, y0) to (x1, y1) in screen points as Notes receives it.
std::vector<PostedMouseEvent> dragSequence(double x0, double y0, double x1, double y1) {
    // The move to the start comes before the press, so the button goes down where the pointer
    // already is.
    std::vector<PostedMouseEvent> events = {toNotes(MouseEventType::mouseMoved, x0, y0),
                                            toNotes(MouseEventType::leftMouseDown, x0, y0)};
    for (int k = 1; k <= 10; ++k) {
        // Multiplying by k before dividing makes the tenth step land on the end point. From (350,
        // 225) to (460, 400), step 3 is (350 + 110 * 3 / 10, 225 + 175 * 3 / 10) = (383, 277.5).
        events.push_back(toNotes(MouseEventType::leftMouseDragged, x0 + (x1 - x0) * k / 10, y0 + (y1 - y0) * k / 10));
    }
    events.push_back(toNotes(MouseEventType::leftMouseUp, x1, y1));
    return events;
}

// Window point (0, 0) comes out as screen point (300, 200), so (100, 50) becomes (400, 250) and
// each step moves by (10, 5). The points are written out here instead of using dragSequence, which
// keeps this test independent of that helper's arithmetic.
TEST(Drag, FromPointToPointInWindowCoordinates) {
    ActionTest test(pointerDesktop());

    const nlohmann::json action =
        test.run("drag", R"({"app":"Notes","noScreenshot":true,"fromX":0,"fromY":0,"toX":100,"toY":50})").at("action");

    EXPECT_EQ(action, nlohmann::json::parse(
                          R"({"path":"synthetic","actionName":null,"fallbackReason":null,"targetWindowId":11})"));
    const std::vector<PostedMouseEvent> expected = {
        toNotes(MouseEventType::mouseMoved, 300, 200),       toNotes(MouseEventType::leftMouseDown, 300, 200),
        toNotes(MouseEventType::leftMouseDragged, 310, 205), toNotes(MouseEventType::leftMouseDragged, 320, 210),
        toNotes(MouseEventType::leftMouseDragged, 330, 215), toNotes(MouseEventType::leftMouseDragged, 340, 220),
        toNotes(MouseEventType::leftMouseDragged, 350, 225), toNotes(MouseEventType::leftMouseDragged, 360, 230),
        toNotes(MouseEventType::leftMouseDragged, 370, 235), toNotes(MouseEventType::leftMouseDragged, 380, 240),
        toNotes(MouseEventType::leftMouseDragged, 390, 245), toNotes(MouseEventType::leftMouseDragged, 400, 250),
        toNotes(MouseEventType::leftMouseUp, 400, 250)};
    EXPECT_EQ(postedMouseEvents(test), expected);
    for (const auto& entry : test.desktop().postedEvents()) {
        EXPECT_TRUE(entry.event.hasSource);
    }
}

TEST(Drag, BetweenElementCentres) {
    ActionTest test(pointerDesktop());
    // Element numbers are looked up at run time, so the test does not depend on how the desktop
    // numbers its elements.
    const int from = elementIndex(test, "Notes", "Press Me");
    const int to = elementIndex(test, "Notes", "Pages");
    test.desktop().clearEventLog();

    test.run("drag", R"({"app":"Notes","noScreenshot":true,"fromElementIndex":)" + std::to_string(from) +
                         R"(,"toElementIndex":)" + std::to_string(to) + "}");

    // The two centres in screen points; each step moves by (11, 17.5).
    EXPECT_EQ(postedMouseEvents(test), dragSequence(350, 225, 460, 400));
}

// Counts the events posted before each pause, so a test sees where the
// pauses fall in the sequence; sleeping takes no time.
class PauseRecorder final : public platform::Clock {
public:
    explicit PauseRecorder(platform::simulated::SimulatedDesktop& desktop) : desktop_(desktop) {}
    void sleep(std::chrono::microseconds duration) override {
        pauses.emplace_back(desktop_.postedEvents().size(), duration);
    }
    // Time stands still for this clock, so code under test can be paced through sleep but would
    // never see a deadline pass.
    std::chrono::nanoseconds now() override { return {}; }

    std::vector<std::pair<std::size_t, std::chrono::microseconds>> pauses;

private:
    // A reference, not a share in ownership: the desktop has to outlive the recorder. The test
    // below declares the desktop before the platform, so it is destroyed later.
    platform::simulated::SimulatedDesktop& desktop_;
};

// Pages drop only a paced drag: a pause after the press, one after every
// step, and a longer one before the release; none before the press.
TEST(Drag, PausesAfterThePressBetweenTheStepsAndBeforeTheRelease) {
    const auto desktop = platform::simulated::SimulatedDesktop::make(pointerDesktop());
    auto recorder = std::make_unique<PauseRecorder>(*desktop);
    // Taken before the pointer is moved into the platform. The move leaves the recorder at the
    // same address, so its pauses can still be read after the drag.
    PauseRecorder& pauses = *recorder;
    platform::simulated::SimulatedPlatform platform(desktop, std::move(recorder));

    Input::drag(platform, notesPid, {300, 200}, {400, 250});

    std::vector<std::pair<std::size_t, std::chrono::microseconds>> expected = {{2, Input::dragPauseAfterPress}};
    // Counts 3 to 11 are the nine gaps between ten steps. After the tenth step 12 events are
    // posted, and the longer pause takes the place of a step pause instead of adding to it.
    for (std::size_t posted = 3; posted < 12; ++posted) expected.emplace_back(posted, Input::dragPauseBetweenSteps);
    expected.emplace_back(12, Input::dragPauseBeforeRelease);
    EXPECT_EQ(pauses.pauses, expected);
    EXPECT_EQ(desktop->postedEvents().size(), 13u);
}

TEST(Drag, RefusedRequests) {
    struct Case {
        std::string params;  // {press} and {frameless} stand for element numbers
        // Empty for the case with an unknown element, where just the start of the message is
        // compared.
        std::string error;
    };
    const std::vector<Case> cases = {
        // An index alone does not make an element drag: the coordinates are needed.
        {R"("fromElementIndex":{press},"toX":1,"toY":1)", "invalid_argument: missing fromX"},
        {R"("toElementIndex":{press},"fromX":1,"fromY":1,"toX":1)", "invalid_argument: missing toY"},
        {R"("fromElementIndex":{press},"toElementIndex":{frameless})", "element_not_found: drag element has no frame"},
        {R"("fromElementIndex":{frameless},"toElementIndex":999)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        ActionTest test(pointerDesktop());
        std::string params = c.params;
        // Puts the real element numbers into the JSON. Searching again from the start is sure to
        // end, because the inserted digits cannot form a new placeholder.
        for (const auto& [name, title] : {std::pair{"{press}", "Press Me"}, std::pair{"{frameless}", "Frameless"}}) {
            const int index = elementIndex(test, "Notes", title);
            for (auto at = params.find(name); at != std::string::npos; at = params.find(name)) {
                params.replace(at, std::string(name).size(), std::to_string(index));
            }
        }
        test.desktop().clearEventLog();

        const std::string error = test.errorOf("drag", R"({"app":"Notes","noScreenshot":true,)" + params + "}");

        if (c.error.empty()) {
            // An unknown index is caught before any frame is looked at.
            EXPECT_EQ(error.rfind("element_not_found: element 999 ", 0), 0u) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        // A refused request must leave the mouse alone: not even the first move is posted.
        EXPECT_TRUE(test.desktop().postedEvents().empty());
    }
}

// Once the button is down, a failure must not leave it held. The drag makes one attempt at a
// release, at the last point reached, and still reports the original error.
TEST(Drag, AFailedEventAfterThePressReleasesTheButton) {
    struct Case {
        std::vector<int> failingCreations;  // 1 is the move, 2 the press, 3 the first drag...
        std::vector<PostedMouseEvent> events;
    };
    // Creation 5 is the third drag step, so the release falls on the second step's point, (320,
    // 210). When creation 13, the release, fails, the replacement is creation 14 and the log looks
    // like a complete drag. Before the press there is nothing to release, so failures 1 and 2 add
    // no event.
    const std::vector<Case> cases = {
        {{1}, {}},
        {{2}, {toNotes(MouseEventType::mouseMoved, 300, 200)}},
        {{5},
         {toNotes(MouseEventType::mouseMoved, 300, 200), toNotes(MouseEventType::leftMouseDown, 300, 200),
          toNotes(MouseEventType::leftMouseDragged, 310, 205), toNotes(MouseEventType::leftMouseDragged, 320, 210),
          toNotes(MouseEventType::leftMouseUp, 320, 210)}},
        {{13}, dragSequence(300, 200, 400, 250)},
        // The release itself fails, and so does the one attempt to make up for it.
        {{13, 14}, [] {
             auto events = dragSequence(300, 200, 400, 250);
             events.pop_back();
             return events;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingCreations.front());
        // Each case gets a new desktop, so the creation numbers count from its first mouse event.
        auto description = pointerDesktop();
        description.eventFailures.mouseAt = c.failingCreations;
        ActionTest test(description);

        EXPECT_EQ(test.errorOf("drag", R"({"app":"Notes","fromX":0,"fromY":0,"toX":100,"toY":50})"),
                  "accessibility_error: failed to create mouse event");
        EXPECT_EQ(postedMouseEvents(test), c.events);
    }
    // Without an event source the drag fails with a message of its own, distinct from the one for
    // a mouse event.
    auto description = pointerDesktop();
    description.eventFailures.source = true;
    ActionTest test(description);
    EXPECT_EQ(test.errorOf("drag", R"({"app":"Notes","fromX":0,"fromY":0,"toX":100,"toY":50})"),
              "accessibility_error: failed to create event source");
}

} // namespace
} // namespace quillonix::testing
