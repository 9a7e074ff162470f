/*
 * Turns mouse, keyboard and scroll events into XTest requests, so the X server handles them like
 * device input. Events are built first and then go through post, which takes the connection lock
 * and an error trap before handing them to the helper for their kind; those helpers rely on both
 * being in place. Key codes and characters become key symbols, then X key codes, borrowing an
 * unused key code when the layout lacks the symbol. Held keys and buttons are tracked between
 * events, so that releases match presses and whatever is still down can be let go at the end.
 */
#include "platform/linux/x11/XTestEvents.h"

#include "platform/DesktopConnectionLoss.h"

#include "platform/linux/x11/MacKeyCodeKeysyms.h"
#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace quillonix::platform::linux_desktop {
namespace {

// X numbers the middle button 2, which is why the right one is 3.
constexpr unsigned leftButton = 1;
constexpr unsigned rightButton = 3;

// Root coordinates travel as 16-bit integers.
std::optional<int> coordinate(double value) {
    // NaN has to go first: clamping would let it through, and converting it to int is undefined.
    if (std::isnan(value)) return std::nullopt;
    // The clamp is done on the double, before the cast, so a huge value cannot overflow the int:
    // 40000.2 becomes 32767, and 12.5 becomes 13.
    const double clamped = std::clamp(std::round(value), static_cast<double>(std::numeric_limits<short>::min()),
                                      static_cast<double>(std::numeric_limits<short>::max()));
    return static_cast<int>(clamped);
}

// UTF-16 splits a character above U+FFFF into a high unit followed by a low one; postKeyboard
// joins them again.
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

// Reads the keyboard layout once and notes which key codes it leaves empty. Without a connection
// or the XTest extension it stops early, before any of that is read.
XTestEvents::XTestEvents(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {
    if (!connection_) return;
    const auto lock = connection_->lock();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    available_ = XTestQueryExtension(connection_->display(), &eventBase, &errorBase, &major, &minor);
    if (!available_) return;
    readKeyboardMapping();
    for (int index = 0; keysymsPerKeycode_ > 0 && index * keysymsPerKeycode_ < static_cast<int>(mapping_.size());
         ++index) {
        const auto first = mapping_.begin() + index * keysymsPerKeycode_;
        // A key code with no symbol on any level can be lent to a character the layout lacks. Its
        // original row is kept so that restoreSpareKeycodes can put it back.
        if (std::all_of(first, first + keysymsPerKeycode_, [](unsigned long keysym) { return keysym == NoSymbol; })) {
            spares_.push_back({static_cast<unsigned>(minKeycode_ + index),
                               std::vector<unsigned long>(first, first + keysymsPerKeycode_), std::nullopt, 0, {}});
        }
    }
}

// Keys and buttons are released before the borrowed key codes get their old mapping back, so each
// release still happens under the mapping its press had. The sync comes last, while the trap and
// the lock are still in force.
XTestEvents::~XTestEvents() {
    if (!available_) return;
    const auto lock = connection_->lock();
    X11ErrorTrap trap(connection_->display());
    for (const unsigned button : heldButtons_) XTestFakeButtonEvent(connection_->display(), button, False, CurrentTime);
    for (const auto& [keycode, holds] : keyHolds_) XTestFakeKeyEvent(connection_->display(), keycode, False, CurrentTime);
    restoreSpareKeycodes();
    trap.sync();
}

// Lets go of everything held but keeps the object usable: borrowed key codes stay mapped. Since
// heldMacKeys_ is emptied too, a key-up that arrives later for one of these keys finds no entry
// and sends nothing.
void XTestEvents::releaseHeld() {
    if (!available_ || DesktopConnectionLoss::happened()) return;
    const auto lock = connection_->lock();
    if (heldButtons_.empty() && keyHolds_.empty()) return;
    X11ErrorTrap trap(connection_->display());
    for (const unsigned button : heldButtons_) XTestFakeButtonEvent(connection_->display(), button, False, CurrentTime);
    for (const auto& [keycode, holds] : keyHolds_) XTestFakeKeyEvent(connection_->display(), keycode, False, CurrentTime);
    heldButtons_.clear();
    keyHolds_.clear();
    heldMacKeys_.clear();
    trap.sync();
}

std::optional<EventSource> XTestEvents::createSource(int state) {
    if (!available_) return std::nullopt;
    return EventSource{state};
}

std::optional<Event> XTestEvents::createMouseEvent(const std::optional<EventSource>& source, MouseEventType type,
                                                   Point location, int button) {
    if (!available_) return std::nullopt;
    return mouseEvent(source, type, location, button);
}

std::optional<Event> XTestEvents::createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                      bool keyDown) {
    if (!available_) return std::nullopt;
    return keyboardEvent(source, keyCode, keyDown);
}

std::optional<Event> XTestEvents::createScrollWheelEvent(const std::optional<EventSource>& source, int units,
                                                         int wheelCount, std::int32_t wheel1, std::int32_t wheel2,
                                                         std::int32_t wheel3) {
    if (!available_) return std::nullopt;
    Event event = scrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
    // Like a wheel event made on the hardware: it applies where the pointer is.
    const auto lock = connection_->lock();
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    // If the query fails, as it does when the pointer is on another screen, the event keeps the
    // location it was built with.
    if (XQueryPointer(connection_->display(), connection_->root(), &rootReturn, &child, &rootX, &rootY, &x, &y,
                      &mask)) {
        event.location = Point{static_cast<double>(rootX), static_cast<double>(rootY)};
    }
    return event;
}

void XTestEvents::post(int, const Event& event) {
    if (!available_) return;
    const auto lock = connection_->lock();
    // A request the server refuses (a key code gone with a layout change)
    // must not reach Xlib's default handler, which ends the process.
    X11ErrorTrap trap(connection_->display());
    switch (event.kind) {
    case EventKind::keyboard:
        postKeyboard(event);
        break;
    case EventKind::mouse:
        // Pointer input between the two halves of a surrogate pair drops the first half, so a low
        // half that follows types nothing.
        pendingHighSurrogate_.reset();
        postMouse(event);
        break;
    case EventKind::scrollWheel:
        pendingHighSurrogate_.reset();
        postScroll(event);
        break;
    }
    trap.sync();
}

// XTest input goes to the server as a whole, not to one process, so the pid is ignored and the
// event lands wherever focus or the pointer is.
void XTestEvents::postToPid(int, const Event& event) { post(hidEventTap, event); }

// The result is one flat array with a row of keysymsPerKeycode_ symbols for each key code. With a
// lowest code of 8 and 4 symbols a row, key code 38 starts at (38 - 8) * 4 = 120 and its shifted
// symbol is at 121. If the server returns nothing, the row width becomes 0, which the lookups take
// as an empty layout.
void XTestEvents::readKeyboardMapping() {
    Display* display = connection_->display();
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* keysyms = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), maxKeycode - minKeycode + 1,
                                          &perKeycode);
    mapping_.clear();
    if (keysyms) {
        mapping_.assign(keysyms, keysyms + static_cast<std::size_t>(maxKeycode - minKeycode + 1) * perKeycode);
        XFree(keysyms);
    }
    minKeycode_ = minKeycode;
    keysymsPerKeycode_ = keysyms ? perKeycode : 0;
}

std::optional<XTestEvents::KeyPosition> XTestEvents::existingKeyFor(unsigned long keysym) const {
    if (keysymsPerKeycode_ <= 0) return std::nullopt;
    const int levels = std::min(keysymsPerKeycode_, 2);
    // Levels are the outer loop, so a key that gives the symbol without Shift wins over one that
    // needs it, even if the latter has a lower key code. Levels beyond the second are not
    // searched, as only Shift is used to reach a level.
    for (int level = 0; level < levels; ++level) {
        for (std::size_t index = 0; index * keysymsPerKeycode_ < mapping_.size(); ++index) {
            if (mapping_[index * keysymsPerKeycode_ + level] == keysym) {
                // A letter listed once on its key is typed with either level;
                // the lower case is the first level.
                return KeyPosition{static_cast<unsigned>(minKeycode_ + static_cast<int>(index)), level == 1};
            }
        }
    }
    return std::nullopt;
}

std::optional<XTestEvents::KeyPosition> XTestEvents::keyFor(unsigned long keysym) {
    if (const auto existing = existingKeyFor(keysym)) return existing;
    // mapping_ is not updated when a spare is remapped, so the spares have to be searched
    // separately. Refreshing both stamps keeps a symbol in use from being the next one replaced.
    for (SpareKeycode& spare : spares_) {
        if (spare.keysym == keysym) {
            spare.lastUse = ++useCounter_;
            spare.usedAt = std::chrono::steady_clock::now();
            return KeyPosition{spare.keycode, false};
        }
    }
    if (spares_.empty()) return std::nullopt;
    // The least recently used spare is taken: with lastUse values 3, 1 and 2, the second one is
    // remapped. Spares start at 0.
    SpareKeycode& spare = *std::min_element(spares_.begin(), spares_.end(), [](const auto& a, const auto& b) {
        return a.lastUse < b.lastUse;
    });
    // The application may not have handled the code's last press yet; a new
    // mapping now would turn that press into the new character.
    if (spare.keysym) std::this_thread::sleep_until(spare.usedAt + spareReuseDelay);
    // The same key sym on both levels, so a held Shift changes nothing.
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(connection_->display(), static_cast<int>(spare.keycode), 2, both, 1);
    XSync(connection_->display(), False);
    spare.keysym = keysym;
    spare.lastUse = ++useCounter_;
    spare.usedAt = std::chrono::steady_clock::now();
    return KeyPosition{spare.keycode, false};
}

// Counts holds per key code, since a key can be wanted twice at once. If a key is held and its
// character is then typed, the count goes 1, 2, 1, and releaseKey sends the real release only when
// it reaches 0.
void XTestEvents::pressKey(unsigned keycode) {
    XTestFakeKeyEvent(connection_->display(), keycode, True, CurrentTime);
    ++keyHolds_[keycode];
}

void XTestEvents::releaseKey(unsigned keycode) {
    const auto held = keyHolds_.find(keycode);
    if (held == keyHolds_.end()) return;
    if (--held->second > 0) return;
    keyHolds_.erase(held);
    XTestFakeKeyEvent(connection_->display(), keycode, False, CurrentTime);
}

// Presses the left-hand key for each flag that is not yet held on either side, and returns only
// the keys it pressed itself. Passing that list to releaseKeys therefore leaves a modifier held by
// an earlier key-down in place.
std::vector<unsigned> XTestEvents::holdModifiers(std::uint64_t flags) {
    struct Needed {
        std::uint64_t mask;
        unsigned long left;
        unsigned long right;
    };
    // Command and control are both Control; one press covers both.
    const Needed needed[] = {
        {eventflags::command | eventflags::control, XK_Control_L, XK_Control_R},
        {eventflags::option, XK_Alt_L, XK_Alt_R},
        {eventflags::shift, XK_Shift_L, XK_Shift_R},
    };
    std::vector<unsigned> pressed;
    for (const Needed& modifier : needed) {
        if ((flags & modifier.mask) == 0) continue;
        // Only the layout's own keys are considered: X ties modifiers to key codes, so a Shift
        // symbol on a borrowed code would not act as Shift.
        const auto left = existingKeyFor(modifier.left);
        const auto right = existingKeyFor(modifier.right);
        const bool held = (left && keyHolds_.count(left->keycode)) || (right && keyHolds_.count(right->keycode));
        if (held || !left) continue;
        pressKey(left->keycode);
        pressed.push_back(left->keycode);
    }
    return pressed;
}

void XTestEvents::releaseKeys(const std::vector<unsigned>& keycodes) {
    // Last pressed, first released, as with nested key presses.
    for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode) releaseKey(*keycode);
}

void XTestEvents::postKeyboard(const Event& event) {
    if (event.unicodeUnit) {
        // Each unit arrives as a press and a release; the character is typed
        // whole on the press.
        if (!event.keyDown) return;
        const char16_t unit = *event.unicodeUnit;
        if (isHighSurrogate(unit)) {
            pendingHighSurrogate_ = unit;
            return;
        }
        // Whatever the unit is, the stored high half is used up here, so a stray one cannot pair
        // with a later low half. The release of the high half returned earlier and left it stored.
        const std::optional<char16_t> high = std::exchange(pendingHighSurrogate_, std::nullopt);
        if (isLowSurrogate(unit)) {
            if (!high) return;
            // For U+1F600 the units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            typeCodePoint(0x10000 + ((static_cast<char32_t>(*high) - 0xD800) << 10) + (unit - 0xDC00));
            return;
        }
        const std::vector<unsigned> modifiers = holdModifiers(event.flags);
        typeCodePoint(unit);
        releaseKeys(modifiers);
        return;
    }
    pendingHighSurrogate_.reset();
    if (!event.keyDown) {
        const auto held = heldMacKeys_.find(event.keyCode);
        if (held == heldMacKeys_.end()) return;
        // Releases the key code recorded at the press instead of looking it up again, because a
        // borrowed code may carry another symbol by now.
        const unsigned keycode = held->second;
        heldMacKeys_.erase(held);
        releaseKey(keycode);
        XFlush(connection_->display());
        return;
    }
    const std::optional<unsigned long> keysym = keysymForMacKeyCode(event.keyCode);
    // A repeated key-down is ignored. It would raise the hold count to 2, while the single key-up
    // lowers it by only one, leaving the key stuck down.
    if (!keysym || heldMacKeys_.count(event.keyCode)) return;
    const std::optional<KeyPosition> key = keyFor(*keysym);
    if (!key) return;
    // A modifier key is pressed bare, as its event may carry its own flag: right Shift with the
    // shift flag set would otherwise tap left Shift as well.
    const std::vector<unsigned> modifiers =
        isMacModifierKeyCode(event.keyCode) ? std::vector<unsigned>{} : holdModifiers(event.flags);
    pressKey(key->keycode);
    heldMacKeys_.emplace(event.keyCode, key->keycode);
    // The modifiers only surround the press; the key itself stays down until its key-up.
    releaseKeys(modifiers);
    XFlush(connection_->display());
}

void XTestEvents::typeCodePoint(char32_t codePoint) {
    const std::optional<unsigned long> keysym = keysymForCodePoint(codePoint);
    if (!keysym) return;
    const std::optional<KeyPosition> key = keyFor(*keysym);
    if (!key) return;
    std::vector<unsigned> shift;
    // Presses nothing when Shift is already held, for instance by postKeyboard for the event's
    // flags, and the release below then leaves that Shift alone.
    if (key->shifted) shift = holdModifiers(eventflags::shift);
    pressKey(key->keycode);
    releaseKey(key->keycode);
    releaseKeys(shift);
    XFlush(connection_->display());
}

// Moves the pointer unless it is already there; a NaN in either coordinate leaves it where it is.
void XTestEvents::moveTo(Point location) {
    const std::optional<int> x = coordinate(location.x);
    const std::optional<int> y = coordinate(location.y);
    if (!x || !y) return;
    // A motion to where the pointer already is still reaches the
    // application as one more motion event.
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (XQueryPointer(connection_->display(), connection_->root(), &root, &child, &rootX, &rootY, &windowX, &windowY,
                      &mask) &&
        rootX == *x && rootY == *y) {
        return;
    }
    XTestFakeMotionEvent(connection_->display(), DefaultScreen(connection_->display()), *x, *y, CurrentTime);
}

void XTestEvents::postMouse(const Event& event) {
    Display* display = connection_->display();
    // The move comes first so that the button change happens at the event's location.
    moveTo(event.location);
    const auto setButton = [&](unsigned button, bool down) {
        // A press of a button already down, or a release of one not held here, sends nothing.
        if (down == (heldButtons_.count(button) > 0)) return;
        const std::vector<unsigned> modifiers = holdModifiers(event.flags);
        XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
        if (down) {
            heldButtons_.insert(button);
        } else {
            heldButtons_.erase(button);
        }
        releaseKeys(modifiers);
    };
    switch (event.mouseType) {
    case MouseEventType::leftMouseDown:
        setButton(leftButton, true);
        break;
    case MouseEventType::leftMouseUp:
        setButton(leftButton, false);
        break;
    case MouseEventType::rightMouseDown:
        setButton(rightButton, true);
        break;
    case MouseEventType::rightMouseUp:
        setButton(rightButton, false);
        break;
    case MouseEventType::mouseMoved:
    // A drag needs only the motion: the button is still down from its earlier press, and the
    // server reports it along with the movement.
    case MouseEventType::leftMouseDragged:
        break;
    }
    XFlush(display);
}

void XTestEvents::postScroll(const Event& event) {
    Display* display = connection_->display();
    moveTo(event.location);
    const std::vector<unsigned> modifiers = holdModifiers(event.flags);
    const auto clicks = [&](std::int32_t lines, unsigned positive, unsigned negative) {
        const unsigned button = lines > 0 ? positive : negative;
        // Widened to 64 bits because the absolute value of the smallest 32-bit integer does not
        // fit in 32 bits. The cap bounds the number of requests a single event can queue.
        const std::int64_t count = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(lines)), maximumWheelClicks);
        for (std::int64_t click = 0; click < count; ++click) {
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
        }
    };
    // X has no wheel amounts, only button clicks: 4 is up, 5 down, 6 left and 7 right. A wheel1 of
    // -3 gives three clicks of button 5, and 0 gives none.
    clicks(event.wheel1, 4, 5);
    clicks(event.wheel2, 6, 7);
    releaseKeys(modifiers);
    XFlush(display);
}

// Writes the saved rows back for spares that were remapped and clears their symbol, so a second
// call does nothing. The caller holds the connection lock.
void XTestEvents::restoreSpareKeycodes() {
    for (SpareKeycode& spare : spares_) {
        if (!spare.keysym) continue;
        // Copied because XChangeKeyboardMapping takes a pointer to non-const KeySym values.
        std::vector<KeySym> original(spare.original.begin(), spare.original.end());
        XChangeKeyboardMapping(connection_->display(), static_cast<int>(spare.keycode),
                               static_cast<int>(original.size()), original.data(), 1);
        spare.keysym.reset();
    }
}

} // namespace quillonix::platform::linux_desktop
