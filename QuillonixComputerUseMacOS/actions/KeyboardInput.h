#pragma once

#include <string>

namespace quillonix {

namespace platform { class Platform; }

// Synthetic keyboard input, posted system-wide to whatever has keyboard
// focus. Callers check focus first: nothing here knows the target.
namespace Input {

// One key combination such as "cmd+shift+t": modifier names then one key of
// KeyMap::codes(), pieces split at "+" and lower-cased but not trimmed.
// Raises "invalid_argument" for a combination without a known key, and
// "accessibility_error" when an event cannot be created, after releasing the
// modifiers already pressed.
void pressKey(platform::Platform& platform, const std::string& key);

// Types the text unit by unit as Unicode key events. Raises
// "invalid_argument" for text that is not UTF-8 (before anything is posted)
// and "accessibility_error" when an event cannot be created; what was posted
// by then stays typed.
void typeText(platform::Platform& platform, const std::string& text);

} // namespace Input

} // namespace quillonix
