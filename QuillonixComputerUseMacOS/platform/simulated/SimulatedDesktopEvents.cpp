// The simulated desktop's event interface: creation with failure injection,
// the event log, and delivery to the simulated applications.

#include "platform/simulated/DesktopBehaviour.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <algorithm>
#include <cmath>

namespace quillonix::platform::simulated {
namespace {

// Builds input events, logs each attempt, and applies posted events to the model under the
// desktop's lock. Creating an event changes nothing on the simulated screen; effects come only
// from posting, which goes through DesktopBehaviour. Mouse posts share two pieces of state: the
// pointer position, which later scroll events pick up when created, and the element under the last
// press, which decides whether a release becomes a click. Failures are chosen by ordinals that
// start at 1, so a list holding 2 fails just the second creation of that kind.
bool failsAt(bool all, const std::vector<int>& ordinals, int ordinal) {
    return all || std::find(ordinals.begin(), ordinals.end(), ordinal) != ordinals.end();
}

} // namespace

std::optional<EventSource> SimulatedDesktop::createSource(int state) {
    std::lock_guard lock(mutex_);
    // A refused source leaves no trace in the event log and uses up no ordinal.
    if (model_->eventFailures.source) {
        return std::nullopt;
    }
    return EventSource{state};
}

std::optional<Event> SimulatedDesktop::createMouseEvent(const std::optional<EventSource>& source, MouseEventType type,
                                                        Point location, int button) {
    std::lock_guard lock(mutex_);
    Event event = mouseEvent(source, type, location, button);
    // Failed attempts use up an ordinal too, so later ordinals do not shift when a failure is
    // injected. Mouse, keyboard and scroll events are numbered independently.
    const int ordinal = ++model_->mouseCreations;
    if (failsAt(model_->eventFailures.allMouse, model_->eventFailures.mouseAt, ordinal)) {
        model_->eventLog.push_back({EventLogEntry::Stage::creationFailed, event, std::nullopt});
        return std::nullopt;
    }
    model_->eventLog.push_back({EventLogEntry::Stage::created, event, std::nullopt});
    return event;
}

std::optional<Event> SimulatedDesktop::createKeyboardEvent(const std::optional<EventSource>& source,
                                                           std::uint16_t keyCode, bool keyDown) {
    std::lock_guard lock(mutex_);
    Event event = keyboardEvent(source, keyCode, keyDown);
    // Key-down and key-up are separate creations: pressing and releasing one key takes ordinals 1
    // and 2.
    const int ordinal = ++model_->keyboardCreations;
    if (failsAt(model_->eventFailures.allKeyboard, model_->eventFailures.keyboardAt, ordinal)) {
        model_->eventLog.push_back({EventLogEntry::Stage::creationFailed, event, std::nullopt});
        return std::nullopt;
    }
    model_->eventLog.push_back({EventLogEntry::Stage::created, event, std::nullopt});
    return event;
}

std::optional<Event> SimulatedDesktop::createScrollWheelEvent(const std::optional<EventSource>& source, int units,
                                                              int wheelCount, std::int32_t wheel1,
                                                              std::int32_t wheel2, std::int32_t wheel3) {
    std::lock_guard lock(mutex_);
    Event event = scrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
    // The caller gives no position, so the event takes the pointer's position at creation. This
    // must happen before logging so that the log shows it; moving the pointer afterwards does not
    // change this event.
    event.location = model_->pointer;
    const int ordinal = ++model_->scrollCreations;
    if (failsAt(model_->eventFailures.allScroll, model_->eventFailures.scrollAt, ordinal)) {
        model_->eventLog.push_back({EventLogEntry::Stage::creationFailed, event, std::nullopt});
        return std::nullopt;
    }
    model_->eventLog.push_back({EventLogEntry::Stage::created, event, std::nullopt});
    return event;
}

void SimulatedDesktop::post(int tap, const Event& event) {
    std::lock_guard lock(mutex_);
    // Logged before dispatch, so events without effect, such as key-up, still appear. The absent
    // pid marks the system tap.
    model_->eventLog.push_back({EventLogEntry::Stage::posted, event, std::nullopt});
    DesktopBehaviour behaviour(this, *model_);
    switch (event.kind) {
    case EventKind::keyboard:
        if (!event.keyDown) {
            return;
        }
        // A character is typed as text unless command or control is held; then the key code and
        // flags are handled as a key press. Shift alone does not prevent typing.
        if (event.unicodeUnit && (event.flags & (eventflags::command | eventflags::control)) == 0) {
            behaviour.typeUnit(*event.unicodeUnit);
        } else {
            behaviour.keyDown(event.keyCode, event.flags);
        }
        return;
    case EventKind::mouse:
        model_->pointer = event.location;
        switch (event.mouseType) {
        case MouseEventType::leftMouseDown:
        case MouseEventType::rightMouseDown:
            // A press only remembers what it hit; the click waits for the release.
            model_->mouseDownTarget = behaviour.elementAt(event.location);
            return;
        case MouseEventType::leftMouseUp:
        case MouseEventType::rightMouseUp: {
            const auto released = behaviour.elementAt(event.location);
            // The test for an element matters because two empty results compare equal: pressing
            // and releasing over nothing would otherwise count as a click. Pressing one element
            // and releasing over another does nothing.
            if (released && released == model_->mouseDownTarget) {
                behaviour.click(event.location, event.mouseType == MouseEventType::rightMouseUp ? 1 : 0,
                                event.clickState);
            }
            // Clearing the target keeps a second release without a new press from clicking again.
            model_->mouseDownTarget.reset();
            return;
        }
        case MouseEventType::mouseMoved:
        // Dragging moves the pointer but keeps the press target, so dragging away and back before
        // release still clicks.
        case MouseEventType::leftMouseDragged:
            return;
        }
        return;
    case EventKind::scrollWheel:
        if (model_->frontmostPid) {
            if (const auto area = behaviour.scrollAreaAt(*model_->frontmostPid, event.location)) {
                // The horizontal distance comes first, from wheel2, then the vertical one from
                // wheel1. With wheel1 at -3 and wheel2 at 0, the content offset changes by 30
                // points vertically.
                behaviour.scrollBy(*area, -event.wheel2 * 10.0, -event.wheel1 * 10.0);
            }
        }
        return;
    }
}

void SimulatedDesktop::postToPid(int pid, const Event& event) {
    std::lock_guard lock(mutex_);
    model_->eventLog.push_back({EventLogEntry::Stage::posted, event, pid});
    DesktopBehaviour behaviour(this, *model_);
    // Only scrolling acts on the target process, which need not be frontmost. Keyboard and mouse
    // events sent this way are logged, but leave the pointer and press target alone.
    if (event.kind == EventKind::scrollWheel) {
        // Lines move the content by ten points; positive wheel values scroll
        // towards the top (vertical) or the left (horizontal).
        if (const auto area = behaviour.scrollAreaAt(pid, event.location)) {
            behaviour.scrollBy(*area, -event.wheel2 * 10.0, -event.wheel1 * 10.0);
        }
    }
}

} // namespace quillonix::platform::simulated
