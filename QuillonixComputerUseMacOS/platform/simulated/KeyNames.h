#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillonix::platform::simulated {

// Virtual key codes the simulated applications understand (US layout).
inline constexpr std::uint16_t keyCodeA = 0;
inline constexpr std::uint16_t keyCodeX = 7;
inline constexpr std::uint16_t keyCodeC = 8;
inline constexpr std::uint16_t keyCodeV = 9;
inline constexpr std::uint16_t keyCodeReturn = 36;
inline constexpr std::uint16_t keyCodeTab = 48;
inline constexpr std::uint16_t keyCodeBackspace = 51;
inline constexpr std::uint16_t keyCodeEscape = 53;
inline constexpr std::uint16_t keyCodeHome = 115;
inline constexpr std::uint16_t keyCodeForwardDelete = 117;
inline constexpr std::uint16_t keyCodeEnd = 119;
inline constexpr std::uint16_t keyCodeLeftArrow = 123;
inline constexpr std::uint16_t keyCodeRightArrow = 124;

struct KeyCombination {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;  // command, shift, control, option masks
    bool operator==(const KeyCombination&) const = default;
};

// Command, shift, option and control keys (both sides).
bool isModifierKeyCode(std::uint16_t keyCode);
// "cmd+shift+n", "ctrl+return": modifier names then one key name; case and
// blanks around the pieces do not matter. Nothing for unknown names.
std::optional<KeyCombination> parseKeyCombination(const std::string& keys);
// The character a key types on its own (letters, digits, punctuation,
// space), upper-case letters with shift.
std::optional<char16_t> characterForKeyCode(std::uint16_t keyCode, bool shift);

} // namespace quillonix::platform::simulated
