/*
 * Turns key combinations and text into keyboard events posted at the HID event tap. pressKey
 * parses the whole combination first, then holds the modifiers, strikes the main key and releases
 * the modifiers in reverse. typeText bypasses the key table and attaches each UTF-16 unit to a key
 * event. Neither checks focus, so callers must do that beforehand.
 */
#include "actions/KeyboardInput.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "actions/KeyMap.h"
#include "actions/Utf16Text.h"
#include "platform/Events.h"
#include "platform/Platform.h"
#include "protocol/ProviderError.h"

#include <optional>
#include <vector>

namespace quillonix::Input {

namespace {

// Only fills the event's key code; the character typed comes from the unit attached with
// setUnicodeUnit.
constexpr std::uint16_t unicodeKeyCode = 0;

// An empty keyCode means that no main key was given or that its name is unknown.
struct KeyCombination {
    std::vector<KeyModifier> modifiers;
    std::optional<std::uint16_t> keyCode;
};

KeyCombination parseCombination(const std::string& key) {
    KeyCombination combination;
    std::optional<std::string> mainKey;
    std::size_t start = 0;
    // For "cmd+shift+4" this collects command and shift, then "4" as the main key with code 21.
    // The last piece ends at key.size(), which moves start past it and stops the loop.
    while (start <= key.size()) {
        const std::size_t plus = key.find('+', start);
        const std::size_t end = plus == std::string::npos ? key.size() : plus;
        // Empty pieces are skipped, so "cmd++a" reads as "cmd+a"; KeyMap::parseModifiers rejects
        // such text instead.
        if (end > start) {
            // Blanks stay: "cmd + a" names no command key, and guessing would
            // press keys the client did not spell.
            std::string piece = core::UnicodeText::lowercased(std::string_view(key).substr(start, end - start));
            if (const std::optional<KeyModifier> modifier = KeyMap::modifier(piece)) {
                combination.modifiers.push_back(*modifier);
            } else {
                mainKey = std::move(piece);
            }
        }
        start = end + 1;
    }
    if (mainKey) {
        combination.keyCode = KeyMap::code(*mainKey);
    }
    return combination;
}

} // namespace

void pressKey(platform::Platform& platform, const std::string& key) {
    const KeyCombination combination = parseCombination(key);
    // Raised before any event is posted. A combination of modifiers alone, such as "cmd", also
    // ends here.
    if (!combination.keyCode) {
        throw ProviderError::coded("invalid_argument", "unsupported key '" + key + "'");
    }
    platform::Events& events = platform.events();
    bool failed = false;
    std::uint64_t flags = 0;
    std::vector<KeyModifier> pressed;
    for (const KeyModifier& modifier : combination.modifiers) {
        std::optional<platform::Event> down = events.createKeyboardEvent(std::nullopt, modifier.keyCode, true);
        if (!down) {
            // The main key is then skipped, but modifiers already down are still released below.
            failed = true;
            break;
        }
        // Flags build up with each key: for "cmd+shift+4" the first event carries command, the
        // second command and shift, and the main key both.
        flags |= modifier.flag;
        platform::setFlags(*down, flags);
        events.post(platform::hidEventTap, *down);
        pressed.push_back(modifier);
    }
    if (!failed) {
        std::optional<platform::Event> down = events.createKeyboardEvent(std::nullopt, *combination.keyCode, true);
        if (down) {
            platform::setFlags(*down, flags);
            events.post(platform::hidEventTap, *down);
        }
        std::optional<platform::Event> up =
            down ? events.createKeyboardEvent(std::nullopt, *combination.keyCode, false) : std::nullopt;
        if (up) {
            platform::setFlags(*up, flags);
            events.post(platform::hidEventTap, *up);
        }
        // No up event is created without a down event, so this one test covers a failure of
        // either.
        failed = !up;
    }
    // Modifiers go up even after a failure: a command key left down would
    // turn the user's next keystrokes into shortcuts.
    for (auto modifier = pressed.rbegin(); modifier != pressed.rend(); ++modifier) {
        // Cleared before the event is made, so the release carries only the modifiers still held.
        flags &= ~modifier->flag;
        std::optional<platform::Event> up = events.createKeyboardEvent(std::nullopt, modifier->keyCode, false);
        if (!up) {
            failed = true;
            continue;
        }
        platform::setFlags(*up, flags);
        events.post(platform::hidEventTap, *up);
    }
    if (failed) {
        throw ProviderError::coded("accessibility_error", "failed to create key event");
    }
}

void typeText(platform::Platform& platform, const std::string& text) {
    // The whole text is converted first, so invalid UTF-8 is refused before a single character is
    // typed.
    const std::optional<std::u16string> units = Utf16Text::strict(text);
    if (!units) {
        throw ProviderError::coded("invalid_argument", "text is not valid UTF-8");
    }
    platform::Events& events = platform.events();
    // A character outside the basic plane takes two units and is sent as two down and up pairs.
    for (const char16_t unit : *units) {
        std::optional<platform::Event> down = events.createKeyboardEvent(std::nullopt, unicodeKeyCode, true);
        std::optional<platform::Event> up =
            down ? events.createKeyboardEvent(std::nullopt, unicodeKeyCode, false) : std::nullopt;
        // Both events exist before either is posted, so a failure here leaves no key held down,
        // though earlier characters have already been sent.
        if (!up) {
            throw ProviderError::coded("accessibility_error", "failed to create keyboard event");
        }
        platform::setUnicodeUnit(*down, unit);
        platform::setUnicodeUnit(*up, unit);
        events.post(platform::hidEventTap, *down);
        events.post(platform::hidEventTap, *up);
    }
}

} // namespace quillonix::Input
