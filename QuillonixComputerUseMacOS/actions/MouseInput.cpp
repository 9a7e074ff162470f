/*
 * Creates mouse events and posts them for clicks, scrolls and drags. A click goes to the
 * system-wide event tap, so the shared delivery code drives it step by step, asking through a
 * callback who would receive the event. Scrolls and drags are posted straight to a process and use
 * no such check. Modifier flags are set explicitly on click and drag events. An event or event
 * source that cannot be created raises "accessibility_error"; what was posted before that is not
 * taken back.
 */
#include "actions/MouseInput.h"

#include "actions/SyntheticClickRecipients.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Platform.h"
#include "protocol/ProviderError.h"

#include "QuillonixComputerUseMacOSCore/SyntheticMouseClickDelivery.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace quillonix::Input {
namespace {

namespace delivery = core::SyntheticMouseClickDelivery;
using platform::Event;
using platform::MouseEventType;

ProviderError noEventSource() { return ProviderError::coded("accessibility_error", "failed to create event source"); }
ProviderError noMouseEvent() { return ProviderError::coded("accessibility_error", "failed to create mouse event"); }

// Any step that is neither a press nor a release becomes a plain move, whichever button is used.
MouseEventType eventType(const delivery::Step& step, MouseButton button) {
    const bool right = button == MouseButton::right;
    return std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, delivery::ButtonDown>) {
                return right ? MouseEventType::rightMouseDown : MouseEventType::leftMouseDown;
            } else if constexpr (std::is_same_v<T, delivery::ButtonUp>) {
                return right ? MouseEventType::rightMouseUp : MouseEventType::leftMouseUp;
            } else {
                return MouseEventType::mouseMoved;
            }
        },
        step);
}

} // namespace

void click(platform::Platform& platform, platform::Point point, MouseButton button, std::int64_t count,
           const std::vector<KeyModifier>& modifiers, const Snapshot& targetWindow) {
    platform::Events& events = platform.events();
    const std::optional<platform::EventSource> source =
        events.createSource(platform::eventSourceStateCombinedSession);
    if (!source) throw noEventSource();
    std::uint64_t flags = 0;
    // Combined with OR, so a modifier listed twice has the same effect as one listed once.
    for (const KeyModifier& modifier : modifiers) flags |= modifier.flag;
    const delivery::Recipient target{targetWindow.app.pid, targetWindow.windowId};

    try {
        // The recipient is passed as a callback, not as a value, so that it is looked up afresh
        // whenever the delivery asks; focus or windows may have changed since the previous step.
        delivery::deliver<Event>(
            count, target, [&] { return currentSyntheticClickRecipient(platform, targetWindow, point); },
            [&](const delivery::Step& step) {
                std::optional<Event> event =
                    events.createMouseEvent(source, eventType(step, button), point, mouseButtonNumber(button));
                if (!event) throw noMouseEvent();
                platform::setFlags(*event, flags);
                // The field is written only for a positive click state; for other steps the event
                // keeps the value it was created with.
                if (const std::optional<std::int64_t> state = delivery::clickState(step); state && *state > 0) {
                    platform::setIntegerValueField(*event, platform::mouseEventClickStateField, *state);
                }
                return *event;
            },
            [&](const Event& event) { events.post(platform::hidEventTap, event); },
            [&](std::chrono::microseconds pause) { platform.clock().sleep(pause); });
    } catch (const delivery::FenceFailure& failure) {
        // The fence after the last press only sees what the click did: a
        // dialog's OK closes it, a button opens a window over it. Every
        // press went to the target, so the click was done as asked.
        if (failure.deliveredPresses >= delivery::pressCount(count)) return;
        // Reached when the fence failed with presses still outstanding. Presses delivered before
        // that are not undone, so a multiple click may have been carried out in part.
        throw ProviderError::coded("window_not_focused", delivery::fenceFailureMessage(failure));
    }
}

std::int32_t scrollLines(double pages) {
    // With 12 lines a page, 0.5 pages gives 6 lines, while 0.01 gives 0.12, which rounds to 0 and
    // is lifted to 1. The argument order matters: std::max returns its first argument when the
    // comparison with NaN is false, so NaN survives to the range check below; swapped, it would
    // turn into 1.
    const double lines = std::max(std::round(pages * linesPerPage), 1.0);
    // Written so that NaN fails too.
    if (!(lines <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        throw ProviderError::coded("invalid_argument", "pages is out of range");
    }
    // The value lies between 1 and the 32-bit maximum here, so neither this conversion nor the
    // negation in scroll can overflow.
    return static_cast<std::int32_t>(lines);
}

void scroll(platform::Platform& platform, int pid, platform::Point point, const std::string& direction, double pages) {
    const std::int32_t lines = scrollLines(pages);
    std::int32_t vertical = 0;
    std::int32_t horizontal = 0;
    // Positive distances scroll up and left, negative ones down and right. Any other word leaves
    // both axes at 0, so the direction has to be validated before the call.
    if (direction == "up") vertical = lines;
    if (direction == "down") vertical = -lines;
    if (direction == "left") horizontal = lines;
    if (direction == "right") horizontal = -lines;
    platform::Events& events = platform.events();
    std::optional<Event> event =
        events.createScrollWheelEvent(std::nullopt, platform::scrollEventUnitLine, 2, vertical, horizontal, 0);
    if (!event) throw ProviderError::coded("accessibility_error", "failed to create scroll event");
    // The creation call takes no position, so the point is set separately before posting.
    platform::setLocation(*event, point);
    events.postToPid(pid, *event);
}

void drag(platform::Platform& platform, int pid, platform::Point from, platform::Point to) {
    platform::Events& events = platform.events();
    const std::optional<platform::EventSource> source =
        events.createSource(platform::eventSourceStateCombinedSession);
    if (!source) throw noEventSource();

    // These two track what the target has been sent so far, so that a failure halfway knows
    // whether a release is owed and where.
    bool buttonDown = false;
    platform::Point pointer = from;
    const auto post = [&](MouseEventType type, platform::Point location) {
        std::optional<Event> event = events.createMouseEvent(source, type, location, 0);
        if (!event) {
            if (buttonDown) {
                // Best effort: a target left with the button held down would
                // treat the next click as part of this drag.
                if (std::optional<Event> release =
                        events.createMouseEvent(source, MouseEventType::leftMouseUp, pointer, 0)) {
                    platform::setFlags(*release, 0);
                    events.postToPid(pid, *release);
                }
            }
            throw noMouseEvent();
        }
        // Cleared so that the drag carries no modifiers, even if the event was created with some.
        platform::setFlags(*event, 0);
        events.postToPid(pid, *event);
        // Updated only after posting: if the next event cannot be made, the release goes to the
        // last position the target was told of.
        pointer = location;
        if (type == MouseEventType::leftMouseDown) buttonDown = true;
        if (type == MouseEventType::leftMouseUp) buttonDown = false;
    };

    platform::Clock& clock = platform.clock();
    post(MouseEventType::mouseMoved, from);
    post(MouseEventType::leftMouseDown, from);
    clock.sleep(dragPauseAfterPress);
    // Starts at 1 because the press already happened at the start point. From x = 100 to x = 200
    // the steps land on 110, 120 and so on up to 200, so the pointer is at the destination before
    // the release.
    for (int k = 1; k <= dragSteps; ++k) {
        post(MouseEventType::leftMouseDragged,
             platform::Point{from.x + (to.x - from.x) * k / dragSteps, from.y + (to.y - from.y) * k / dragSteps});
        // The last step gets the longer pause before the release. A whole drag thus sleeps 50 + 9
        // x 30 + 100 = 420 ms on the calling thread's clock.
        clock.sleep(k < dragSteps ? dragPauseBetweenSteps : dragPauseBeforeRelease);
    }
    post(MouseEventType::leftMouseUp, to);
}

} // namespace quillonix::Input
