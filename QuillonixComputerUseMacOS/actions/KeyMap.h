#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillonix {

// One modifier key: its virtual key code and the event flag it sets.
struct KeyModifier {
    std::uint16_t keyCode = 0;
    std::uint64_t flag = 0;
    bool operator==(const KeyModifier&) const = default;
};

// The names of keys that synthetic keyboard input understands, shared by key
// combinations and click modifiers.
struct KeyMap {
    // Lower-case key name to virtual key code, in definition order: the
    // original 67 names, then "f1" to "f12".
    static const std::vector<std::pair<std::string_view, std::uint16_t>>& codes();
    static std::optional<std::uint16_t> code(std::string_view lowercasedName);
    // "cmd", "ctrl", "alt", "shift" and their other names; `name` lower-cased.
    static std::optional<KeyModifier> modifier(std::string_view lowercasedName);

    // Click modifiers such as "Shift + Cmd": pieces between "+" trimmed and
    // lower-cased, each a modifier name, in order, repeats kept. Missing text
    // gives none. Raises "invalid_argument".
    static std::vector<KeyModifier> parseModifiers(const std::optional<std::string>& text);
};

} // namespace quillonix
