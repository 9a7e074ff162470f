#pragma once

#include <cstdint>
#include <optional>

namespace quillonix::platform::linux_desktop {

// The X key sym a Mac virtual key code stands for on a Linux desktop, or
// nothing for a code with no counterpart. Shortcuts follow the Linux
// convention: command and control both become Control (so command+V pastes
// and command+A selects all in GTK applications), option becomes Alt.
std::optional<unsigned long> keysymForMacKeyCode(std::uint16_t keyCode);

// Whether the code is one of the modifier keys (command, shift, option,
// control, caps lock, function, left or right).
bool isMacModifierKeyCode(std::uint16_t keyCode);

// The key sym that types one Unicode code point: Latin-1 characters keep
// their own value, the rest use the Unicode key sym range; line feed and
// carriage return type Return, tab Tab, backspace BackSpace and escape
// Escape. Nothing for other control characters, surrogates and values
// beyond Unicode.
std::optional<unsigned long> keysymForCodePoint(char32_t codePoint);

} // namespace quillonix::platform::linux_desktop
