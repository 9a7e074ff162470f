#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <optional>

namespace quillonix::platform {

// kCGEventSourceStateCombinedSessionState.
inline constexpr int eventSourceStateCombinedSession = 0;
// kCGHIDEventTap: system-wide delivery as if from the hardware.
inline constexpr int hidEventTap = 0;
// kCGMouseEventClickState, the field that numbers the presses of a click.
inline constexpr int mouseEventClickStateField = 1;
// kCGScrollEventUnitLine.
inline constexpr int scrollEventUnitLine = 1;

// Mouse event types with the platform's numbers.
enum class MouseEventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
};

// Modifier flag masks.
namespace eventflags {
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
} // namespace eventflags

struct EventSource {
    int state = eventSourceStateCombinedSession;
    bool operator==(const EventSource&) const = default;
};

enum class EventKind { mouse, keyboard, scrollWheel };

// One synthetic input event as created and then adjusted by the caller.
// Fields that do not apply to the event's kind stay at their defaults.
struct Event {
    EventKind kind = EventKind::mouse;
    bool hasSource = false;
    // Mouse.
    MouseEventType mouseType = MouseEventType::mouseMoved;
    int mouseButton = 0;  // left 0, right 1
    std::int64_t clickState = 0;
    // Mouse and scroll wheel: where the event applies, global screen points.
    Point location;
    // Keyboard.
    std::uint16_t keyCode = 0;
    bool keyDown = false;
    std::optional<char16_t> unicodeUnit;  // set by setUnicodeString
    // Scroll wheel.
    int scrollUnits = scrollEventUnitLine;
    int wheelCount = 0;
    std::int32_t wheel1 = 0;  // vertical
    std::int32_t wheel2 = 0;  // horizontal
    std::int32_t wheel3 = 0;
    // All kinds.
    std::uint64_t flags = 0;

    bool operator==(const Event&) const = default;
};

// CGEventSetFlags: the event carries exactly these modifiers.
inline void setFlags(Event& event, std::uint64_t flags) { event.flags = flags; }
// CGEventSetIntegerValueField; only the click-state field is meaningful.
inline void setIntegerValueField(Event& event, int field, std::int64_t value) {
    if (field == mouseEventClickStateField) {
        event.clickState = value;
    }
}
// CGEventSetLocation.
inline void setLocation(Event& event, Point location) { event.location = location; }
// CGEventKeyboardSetUnicodeString with length 1: the event types this UTF-16
// code unit, whatever its key code.
inline void setUnicodeUnit(Event& event, char16_t unit) { event.unicodeUnit = unit; }

// The events the create calls answer with, whichever desktop makes them. A
// scroll-wheel event carries only the wheels it counts; the others read 0.
inline Event mouseEvent(const std::optional<EventSource>& source, MouseEventType type, Point location, int button) {
    Event event;
    event.kind = EventKind::mouse;
    event.hasSource = source.has_value();
    event.mouseType = type;
    event.location = location;
    event.mouseButton = button;
    return event;
}
inline Event keyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode, bool keyDown) {
    Event event;
    event.kind = EventKind::keyboard;
    event.hasSource = source.has_value();
    event.keyCode = keyCode;
    event.keyDown = keyDown;
    return event;
}
inline Event scrollWheelEvent(const std::optional<EventSource>& source, int units, int wheelCount, std::int32_t wheel1,
                              std::int32_t wheel2, std::int32_t wheel3) {
    Event event;
    event.kind = EventKind::scrollWheel;
    event.hasSource = source.has_value();
    event.scrollUnits = units;
    event.wheelCount = wheelCount;
    event.wheel1 = wheel1;
    event.wheel2 = wheelCount >= 2 ? wheel2 : 0;
    event.wheel3 = wheelCount >= 3 ? wheel3 : 0;
    return event;
}

// Synthetic input. Creation may fail (nothing comes back); posted events are
// delivered in posting order.
class Events {
public:
    virtual ~Events() = default;
    // CGEventSourceCreate.
    virtual std::optional<EventSource> createSource(int state) = 0;
    // CGEventCreateMouseEvent; button: left 0, right 1.
    virtual std::optional<Event> createMouseEvent(const std::optional<EventSource>& source, MouseEventType type,
                                                  Point location, int button) = 0;
    // CGEventCreateKeyboardEvent.
    virtual std::optional<Event> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                     bool keyDown) = 0;
    // CGEventCreateScrollWheelEvent2.
    virtual std::optional<Event> createScrollWheelEvent(const std::optional<EventSource>& source, int units,
                                                        int wheelCount, std::int32_t wheel1, std::int32_t wheel2,
                                                        std::int32_t wheel3) = 0;
    // CGEventPost: to whatever has focus or lies under the pointer.
    virtual void post(int tap, const Event& event) = 0;
    // CGEventPostToPid: to that process only.
    virtual void postToPid(int pid, const Event& event) = 0;

    // Lets go of every key and button the posted events left held down. Called
    // at every clean ending, when the process may end without destructors: a
    // key the display server still holds for an agent that is gone would turn
    // the user's typing into shortcuts. Does nothing where nothing is held.
    virtual void releaseHeld() {}
};

} // namespace quillonix::platform
