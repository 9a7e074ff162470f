/*
 * Translates key text such as "cmd+shift+n" into a key code with modifier flags, and key codes
 * back into the character they type. Both directions read one constant table, so a key added there
 * becomes known to parsing and typing together. Modifiers live in a separate map because they
 * contribute flag bits, not a key code. Nothing here holds mutable state.
 */
#include "platform/simulated/KeyNames.h"

#include "platform/Events.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace quillonix::platform::simulated {
namespace {

struct Key {
    const char* name;
    std::uint16_t code;
    // Zero also keeps a key out of characterForKeyCode, which skips such rows.
    char typed;  // 0: types nothing
};

// Several names may share a code: "return" and "enter" both give 36, "backspace" and "delete" both
// give 51. Names must be lower case, since pieces are lowered before the lookup.
constexpr Key keys[] = {
    {"a", 0, 'a'},   {"s", 1, 's'},   {"d", 2, 'd'},    {"f", 3, 'f'},   {"h", 4, 'h'},   {"g", 5, 'g'},
    {"z", 6, 'z'},   {"x", 7, 'x'},   {"c", 8, 'c'},    {"v", 9, 'v'},   {"b", 11, 'b'},  {"q", 12, 'q'},
    {"w", 13, 'w'},  {"e", 14, 'e'},  {"r", 15, 'r'},   {"y", 16, 'y'},  {"t", 17, 't'},  {"1", 18, '1'},
    {"2", 19, '2'},  {"3", 20, '3'},  {"4", 21, '4'},   {"6", 22, '6'},  {"5", 23, '5'},  {"=", 24, '='},
    {"9", 25, '9'},  {"7", 26, '7'},  {"-", 27, '-'},   {"8", 28, '8'},  {"0", 29, '0'},  {"]", 30, ']'},
    {"o", 31, 'o'},  {"u", 32, 'u'},  {"[", 33, '['},   {"i", 34, 'i'},  {"p", 35, 'p'},  {"return", 36, 0},
    {"enter", 36, 0}, {"l", 37, 'l'}, {"j", 38, 'j'},   {"'", 39, '\''}, {"k", 40, 'k'},  {";", 41, ';'},
    {"\\", 42, '\\'}, {",", 43, ','}, {"/", 44, '/'},   {"n", 45, 'n'},  {"m", 46, 'm'},  {".", 47, '.'},
    {"tab", 48, 0},  {"space", 49, ' '}, {"`", 50, '`'}, {"backspace", 51, 0}, {"delete", 51, 0},
    {"escape", 53, 0}, {"esc", 53, 0}, {"left", 123, 0}, {"right", 124, 0}, {"down", 125, 0}, {"up", 126, 0},
    {"home", 115, 0}, {"pageup", 116, 0}, {"forwarddelete", 117, 0}, {"end", 119, 0}, {"pagedown", 121, 0},
    {"f1", 122, 0},  {"f2", 120, 0},  {"f3", 99, 0},   {"f4", 118, 0},  {"f5", 96, 0},   {"f6", 97, 0},
    {"f7", 98, 0},   {"f8", 100, 0},  {"f9", 101, 0},  {"f10", 109, 0}, {"f11", 103, 0}, {"f12", 111, 0},
};

const std::map<std::string, std::uint64_t> modifierNames = {
    {"cmd", eventflags::command},   {"command", eventflags::command}, {"shift", eventflags::shift},
    {"ctrl", eventflags::control},  {"control", eventflags::control}, {"alt", eventflags::option},
    {"option", eventflags::option},
};

std::string trimmedLower(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    // A blank piece has no first character to keep; without this branch substr would throw on
    // npos.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// No code in the key table falls in 54 to 62, so a parsed combination never carries a modifier as
// its key.
bool isModifierKeyCode(std::uint16_t keyCode) { return keyCode >= 54 && keyCode <= 62; }

// Splits at each plus sign and sorts the pieces into flags and one key: "cmd+shift+n" gives the
// command and shift bits with code 45. Repeating a modifier changes nothing, as flags are ORed.
std::optional<KeyCombination> parseKeyCombination(const std::string& text) {
    KeyCombination combination;
    bool haveKey = false;
    std::stringstream pieces(text);
    std::string piece;
    while (std::getline(pieces, piece, '+')) {
        piece = trimmedLower(piece);
        if (const auto modifier = modifierNames.find(piece); modifier != modifierNames.end()) {
            combination.flags |= modifier->second;
            continue;
        }
        const auto* key = std::find_if(std::begin(keys), std::end(keys), [&](const Key& k) { return piece == k.name; });
        // A second key, an unknown name or an empty piece (as in "+a") rejects the whole text.
        if (haveKey || key == std::end(keys)) {
            return std::nullopt;
        }
        combination.keyCode = key->code;
        haveKey = true;
    }
    // Modifiers alone, such as "cmd+shift", are no combination.
    if (!haveKey) {
        return std::nullopt;
    }
    return combination;
}

std::optional<char16_t> characterForKeyCode(std::uint16_t keyCode, bool shift) {
    for (const auto& key : keys) {
        if (key.code == keyCode && key.typed != 0) {
            // Shift only changes letters: code 0 gives 'A', while code 18 still gives '1'.
            const char typed = shift ? static_cast<char>(std::toupper(static_cast<unsigned char>(key.typed))) : key.typed;
            return static_cast<char16_t>(static_cast<unsigned char>(typed));
        }
    }
    return std::nullopt;
}

} // namespace quillonix::platform::simulated
