/*
 * Keeps keys and mouse buttons pressed across separate calls and releases them on request, after a
 * time limit or at destruction. keyDown and buttonDown post a press, list it and renew the limit;
 * keyUp and buttonUp unlist it and post the release; moveTo moves or drags the pointer with the
 * held modifiers. A watcher thread releases what is left when the limit passes. One mutex guards
 * the lists, the pointer position and the deadlines, and methods ending in Locked expect the
 * caller to hold it.
 */
#include "actions/HeldInput.h"

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Platform.h"
#include "protocol/ProviderError.h"

#include <algorithm>

namespace quillonix {
namespace {

platform::MouseEventType downType(MouseButton button) {
    return button == MouseButton::left ? platform::MouseEventType::leftMouseDown
                                       : platform::MouseEventType::rightMouseDown;
}
platform::MouseEventType upType(MouseButton button) {
    return button == MouseButton::left ? platform::MouseEventType::leftMouseUp
                                       : platform::MouseEventType::rightMouseUp;
}
std::string buttonName(MouseButton button) { return button == MouseButton::left ? "left button" : "right button"; }

} // namespace

HeldInput::HeldInput(platform::Platform& platform) : platform_(platform) {}

// The release happens under the lock, but the join must come after it is given up: the watcher
// needs the mutex to wake and see stopping_, so joining with it held would deadlock. The platform
// must outlive this object, as it is used here.
HeldInput::~HeldInput() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        releaseAllLocked();
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

// Combines the modifiers of the held keys; a key with a zero flag adds nothing. Callers change
// keys_ before or after this call depending on whether the event should carry that key's own flag.
std::uint64_t HeldInput::flagsLocked() const {
    std::uint64_t flags = 0;
    for (const HeldKey& key : keys_) flags |= key.flag;
    return flags;
}

// Each press renews the limit for everything held, not just for the new key or button. Two times
// are kept: the platform clock's for releaseIfExpired, and a steady clock deadline for the
// watcher.
void HeldInput::pressedLocked() {
    lastPressAt_ = platform_.clock().now();
    watchDeadline_ = std::chrono::steady_clock::now() + holdBound;
    // The thread starts with the first press. It blocks on the mutex the caller still holds, so it
    // finds the lists complete when it first looks.
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
    changed_.notify_all();
}

void HeldInput::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // With nothing held there is no deadline to wait for, so the thread sleeps until a press
        // or the destructor notifies it.
        if (keys_.empty() && buttons_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // The deadline is compared again after a timeout because a press may have moved it while
        // the thread was waiting to get the lock back. Without that check a fresh press could be
        // released at once.
        if (changed_.wait_until(lock, watchDeadline_) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= watchDeadline_) {
            releaseAllLocked();
        }
    }
}

void HeldInput::keyDown(const std::string& name, std::uint16_t keyCode, std::uint64_t modifierFlag) {
    std::lock_guard lock(mutex_);
    // A key already down posts no second press and just renews the limit. The list stays free of
    // duplicates, so one keyUp is enough.
    if (std::any_of(keys_.begin(), keys_.end(), [&](const HeldKey& key) { return key.keyCode == keyCode; })) {
        pressedLocked();
        return;
    }
    platform::Events& events = platform_.events();
    std::optional<platform::Event> down = events.createKeyboardEvent(std::nullopt, keyCode, true);
    if (!down) throw ProviderError::coded("accessibility_error", "failed to create key event");
    // The key's own flag is added by hand because it is not in the list yet. It is listed after
    // posting, so a failed event leaves nothing recorded as held.
    platform::setFlags(*down, flagsLocked() | modifierFlag);
    events.post(platform::hidEventTap, *down);
    keys_.push_back({name, keyCode, modifierFlag});
    pressedLocked();
}

void HeldInput::keyUp(const std::string& name, std::uint16_t keyCode) {
    std::lock_guard lock(mutex_);
    const auto held = std::find_if(keys_.begin(), keys_.end(), [&](const HeldKey& key) { return key.keyCode == keyCode; });
    if (held == keys_.end()) throw ProviderError::coded("invalid_argument", "key '" + name + "' is not held down");
    // Copied before the erase, which invalidates the iterator.
    const HeldKey key = *held;
    keys_.erase(held);
    platform::Events& events = platform_.events();
    std::optional<platform::Event> up = events.createKeyboardEvent(std::nullopt, key.keyCode, false);
    if (!up) throw ProviderError::coded("accessibility_error", "failed to create key event");
    // The key has left the list by now, so a modifier's release does not carry its own flag: with
    // Shift and Command held, releasing Shift posts Command alone.
    platform::setFlags(*up, flagsLocked());
    events.post(platform::hidEventTap, *up);
}

void HeldInput::buttonDown(MouseButton button, platform::Point point) {
    std::lock_guard lock(mutex_);
    platform::Events& events = platform_.events();
    // Updated even when the button is already down, because releaseAllLocked lets buttons go at
    // this point.
    pointer_ = point;
    if (std::find(buttons_.begin(), buttons_.end(), button) != buttons_.end()) {
        pressedLocked();
        return;
    }
    const std::optional<platform::EventSource> source = events.createSource(platform::eventSourceStateCombinedSession);
    if (!source) throw ProviderError::coded("accessibility_error", "failed to create event source");
    std::optional<platform::Event> down = events.createMouseEvent(source, downType(button), point, mouseButtonNumber(button));
    if (!down) throw ProviderError::coded("accessibility_error", "failed to create mouse event");
    platform::setIntegerValueField(*down, platform::mouseEventClickStateField, 1);
    platform::setFlags(*down, flagsLocked());
    events.post(platform::hidEventTap, *down);
    buttons_.push_back(button);
    pressedLocked();
}

void HeldInput::buttonUp(MouseButton button, platform::Point point) {
    std::lock_guard lock(mutex_);
    const auto held = std::find(buttons_.begin(), buttons_.end(), button);
    if (held == buttons_.end()) {
        throw ProviderError::coded("invalid_argument", "the " + buttonName(button) + " is not held down");
    }
    buttons_.erase(held);
    pointer_ = point;
    platform::Events& events = platform_.events();
    const std::optional<platform::EventSource> source = events.createSource(platform::eventSourceStateCombinedSession);
    std::optional<platform::Event> up =
        source ? events.createMouseEvent(source, upType(button), point, mouseButtonNumber(button)) : std::nullopt;
    if (!up) throw ProviderError::coded("accessibility_error", "failed to create mouse event");
    platform::setIntegerValueField(*up, platform::mouseEventClickStateField, 1);
    platform::setFlags(*up, flagsLocked());
    events.post(platform::hidEventTap, *up);
}

void HeldInput::moveTo(platform::Point point) {
    std::lock_guard lock(mutex_);
    platform::Events& events = platform_.events();
    // With the left button held the motion is posted as a drag, which is how applications tell
    // dragging from plain movement.
    const bool dragging = std::find(buttons_.begin(), buttons_.end(), MouseButton::left) != buttons_.end();
    const std::optional<platform::EventSource> source = events.createSource(platform::eventSourceStateCombinedSession);
    std::optional<platform::Event> moved =
        source ? events.createMouseEvent(source,
                                         dragging ? platform::MouseEventType::leftMouseDragged
                                                  : platform::MouseEventType::mouseMoved,
                                         point, 0)
               : std::nullopt;
    if (!moved) throw ProviderError::coded("accessibility_error", "failed to create mouse event");
    platform::setFlags(*moved, flagsLocked());
    events.post(platform::hidEventTap, *moved);
    // Stored after the event is posted, so a failed move leaves the release point where it was.
    pointer_ = point;
}

void HeldInput::releaseAll() {
    std::lock_guard lock(mutex_);
    releaseAllLocked();
}

// Does the watcher's check on the calling thread, by the platform's clock. Reaching the bound
// exactly already releases.
void HeldInput::releaseIfExpired() {
    std::lock_guard lock(mutex_);
    if (keys_.empty() && buttons_.empty()) return;
    if (platform_.clock().now() - lastPressAt_ >= holdBound) releaseAllLocked();
}

void HeldInput::releaseAllLocked() {
    // Nothing held asks nothing of the desktop: most requests, and endings
    // where the desktop may be gone already, pass here.
    if (keys_.empty() && buttons_.empty()) return;
    platform::Events& events = platform_.events();
    // Buttons first: a drag ends where it is, with the modifiers still as
    // they were during it.
    while (!buttons_.empty()) {
        const MouseButton button = buttons_.back();
        // Removed before the event is created, so the loop ends even when creation fails and the
        // entry is skipped.
        buttons_.pop_back();
        const std::optional<platform::EventSource> source =
            events.createSource(platform::eventSourceStateCombinedSession);
        std::optional<platform::Event> up =
            source ? events.createMouseEvent(source, upType(button), pointer_, mouseButtonNumber(button))
                   : std::nullopt;
        if (!up) continue;
        platform::setIntegerValueField(*up, platform::mouseEventClickStateField, 1);
        platform::setFlags(*up, flagsLocked());
        events.post(platform::hidEventTap, *up);
    }
    // Keys go up newest first, each leaving the list before the flags are computed. With Command
    // and then C held, C is released with Command still set, and Command's own release carries no
    // flag.
    while (!keys_.empty()) {
        const HeldKey key = keys_.back();
        keys_.pop_back();
        std::optional<platform::Event> up = events.createKeyboardEvent(std::nullopt, key.keyCode, false);
        if (!up) continue;
        platform::setFlags(*up, flagsLocked());
        events.post(platform::hidEventTap, *up);
    }
}

// Keys come first and then buttons, each group in the order pressed; a key keeps the name given at
// its first press.
std::vector<std::string> HeldInput::held() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const HeldKey& key : keys_) names.push_back(key.name);
    for (const MouseButton button : buttons_) names.push_back(buttonName(button));
    return names;
}

} // namespace quillonix
