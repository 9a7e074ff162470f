#pragma once

#include "platform/Events.h"
#include "platform/linux/x11/X11Connection.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillonix::platform::linux_desktop {

// Synthetic input on an X11 display through the XTest extension.
//
// Keys: Mac virtual key codes become the key syms of MacKeyCodeKeysyms
// (command and control are both Control, option is Alt). A keyboard event
// carrying a UTF-16 unit types that character whatever its key code: a
// character the keyboard has on its first two levels is typed with that key
// (and Shift for the second level); any other one is mapped onto a key code
// the keyboard leaves empty. Those spare codes keep their characters, least
// recently used first to be reused, until this object goes, when they are
// emptied again: putting a mapping back right after the press races with the
// application, which reads the keyboard map only when it handles the key and
// would then see the empty code. For the same reason a spare code gets a new
// character only `spareReuseDelay` after its last press: text with more
// distinct such characters than there are spare codes (Xvfb has 19) is typed
// more slowly. A high surrogate waits for its low surrogate, so a character
// outside the Basic Multilingual Plane is typed once; unmatched surrogates
// and control characters other than tab, return, backspace and escape type
// nothing.
//
// Pointer: the pointer moves to the event's location (root coordinates)
// before every button press or release; left is button 1, right button 3,
// a dragged event is a motion with the button still held. Double and triple
// clicks need nothing more: X clients count presses by their timing.
// Modifier flags on a mouse event or key press hold the missing modifier
// keys around it.
//
// Scroll wheel: per line, one press and release of button 4 (up), 5 (down),
// 6 (left) or 7 (right), at the event's location; at most
// `maximumWheelClicks` per axis and event.
//
// Posting to a pid: X11 has no per-client delivery of synthetic input, and
// an event sent to one window with XSendEvent is flagged as synthetic and
// ignored by most toolkits. `postToPid` therefore posts like `post`: the
// event goes to the window under the pointer or with the keyboard focus.
// The callers bring the target's window to the front and check that it is
// the one under the point before they post.
//
// Keys and buttons still held when this object goes are released. Without
// a connection or the XTest extension, creating events fails.
class XTestEvents final : public Events {
public:
    static constexpr int maximumWheelClicks = 10000;
    static constexpr std::chrono::milliseconds spareReuseDelay{250};

    explicit XTestEvents(std::shared_ptr<X11Connection> connection);
    ~XTestEvents() override;
    XTestEvents(const XTestEvents&) = delete;
    XTestEvents& operator=(const XTestEvents&) = delete;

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
    // Nothing once the display server has gone away.
    void releaseHeld() override;

private:
    // A key code and whether Shift selects the wanted level on it.
    struct KeyPosition {
        unsigned keycode = 0;
        bool shifted = false;
    };
    struct SpareKeycode {
        unsigned keycode = 0;
        std::vector<unsigned long> original;  // its key syms before we changed them
        std::optional<unsigned long> keysym;  // what it types now, when we mapped it
        std::uint64_t lastUse = 0;
        std::chrono::steady_clock::time_point usedAt;
    };

    // All below run with the connection locked.
    void readKeyboardMapping();
    std::optional<KeyPosition> keyFor(unsigned long keysym);
    std::optional<KeyPosition> existingKeyFor(unsigned long keysym) const;
    void postKeyboard(const Event& event);
    void postMouse(const Event& event);
    void postScroll(const Event& event);
    void typeCodePoint(char32_t codePoint);
    void pressKey(unsigned keycode);
    void releaseKey(unsigned keycode);
    void moveTo(Point location);
    // Presses the modifier keys `flags` asks for that are not held yet and
    // answers them, for `releaseKeys`.
    std::vector<unsigned> holdModifiers(std::uint64_t flags);
    void releaseKeys(const std::vector<unsigned>& keycodes);
    void restoreSpareKeycodes();

    std::shared_ptr<X11Connection> connection_;
    bool available_ = false;
    // The core keyboard map, `keysymsPerKeycode_` key syms per code from `minKeycode_`.
    std::vector<unsigned long> mapping_;
    int minKeycode_ = 8;
    int keysymsPerKeycode_ = 0;
    std::vector<SpareKeycode> spares_;
    std::uint64_t useCounter_ = 0;
    // Mac key codes held down by posted key presses, with the X key code pressed.
    std::map<std::uint16_t, unsigned> heldMacKeys_;
    // How many holds each X key code has (command and control share one).
    std::map<unsigned, int> keyHolds_;
    std::set<unsigned> heldButtons_;
    std::optional<char16_t> pendingHighSurrogate_;
};

} // namespace quillonix::platform::linux_desktop
