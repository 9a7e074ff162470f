/*
 * Holds the fixed tables that turn key and modifier names into virtual key codes and event flags,
 * and the parser for click modifiers that builds on them. The two lookups compare exactly and give
 * nothing for an unknown name, which leaves lower-casing and the error to the caller; the parser
 * does both itself. Modifier names are not in the key table, so a caller that accepts either kind
 * has to ask both.
 */
#include "actions/KeyMap.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "platform/Events.h"
#include "protocol/ProviderError.h"

#include <algorithm>

namespace quillonix {

namespace {

// These are the codes of the left-hand modifier keys.
constexpr KeyModifier command{55, platform::eventflags::command};
constexpr KeyModifier control{59, platform::eventflags::control};
constexpr KeyModifier option{58, platform::eventflags::option};
constexpr KeyModifier shift{56, platform::eventflags::shift};

// One accepted spelling. Rows for the same key share one KeyModifier, so aliases compare equal
// once looked up.
struct ModifierName {
    std::string_view name;
    KeyModifier modifier;
};

// "cmdorctrl" always means command: the target desktop has one.
constexpr ModifierName modifierNames[] = {
    {"cmd", command},      {"command", command}, {"meta", command},  {"super", command},
    {"win", command},      {"cmdorctrl", command}, {"commandorcontrol", command},
    {"ctrl", control},     {"control", control},
    {"alt", option},       {"option", option},
    {"shift", shift},
};

} // namespace

const std::vector<std::pair<std::string_view, std::uint16_t>>& KeyMap::codes() {
    // Built once, on the first call, and kept, so the returned reference and the views into string
    // literals stay valid. Names may share a code ("return" and "enter" are both 36), so a code
    // does not lead back to a single name.
    static const std::vector<std::pair<std::string_view, std::uint16_t>> table = {
        {"a", 0},          {"s", 1},         {"d", 2},          {"f", 3},          {"h", 4},
        {"g", 5},          {"z", 6},         {"x", 7},          {"c", 8},          {"v", 9},
        {"b", 11},         {"q", 12},        {"w", 13},         {"e", 14},         {"r", 15},
        {"y", 16},         {"t", 17},        {"1", 18},         {"2", 19},         {"3", 20},
        {"4", 21},         {"6", 22},        {"5", 23},         {"=", 24},         {"9", 25},
        {"7", 26},         {"-", 27},        {"8", 28},         {"0", 29},         {"]", 30},
        {"o", 31},         {"u", 32},        {"[", 33},         {"i", 34},         {"p", 35},
        {"return", 36},    {"enter", 36},    {"l", 37},         {"j", 38},         {"'", 39},
        {"k", 40},         {";", 41},        {"\\", 42},        {",", 43},         {"/", 44},
        {"n", 45},         {"m", 46},        {".", 47},         {"tab", 48},       {"space", 49},
        {"`", 50},         {"backspace", 51}, {"delete", 51},   {"escape", 53},    {"esc", 53},
        {"left", 123},     {"right", 124},   {"down", 125},     {"up", 126},       {"insert", 114},
        {"home", 115},     {"pageup", 116},  {"page_up", 116},  {"forwarddelete", 117},
        {"end", 119},      {"pagedown", 121}, {"page_down", 121},
        // Function keys, an addition to the original table, which had none:
        // rename, reload, full screen and help live there on Linux desktops.
        {"f1", 122},       {"f2", 120},      {"f3", 99},        {"f4", 118},       {"f5", 96},
        {"f6", 97},        {"f7", 98},       {"f8", 100},       {"f9", 101},       {"f10", 109},
        {"f11", 103},      {"f12", 111},
    };
    return table;
}

std::optional<std::uint16_t> KeyMap::code(std::string_view lowercasedName) {
    const auto& table = codes();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const auto& entry) { return entry.first == lowercasedName; });
    // Nothing rather than 0 for an unknown name, because 0 is the code of "a".
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<KeyModifier> KeyMap::modifier(std::string_view lowercasedName) {
    for (const ModifierName& entry : modifierNames) {
        if (entry.name == lowercasedName) {
            return entry.modifier;
        }
    }
    return std::nullopt;
}

std::vector<KeyModifier> KeyMap::parseModifiers(const std::optional<std::string>& text) {
    if (!text) {
        return {};
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text->find('+', start);
        // Without a further "+", npos as the count takes the rest of the text. After a trailing
        // "+", `start` equals the text's size, which substr() allows and answers with an empty
        // piece.
        const std::string_view piece = std::string_view(*text).substr(start, plus == std::string::npos ? plus : plus - start);
        pieces.push_back(core::UnicodeText::lowercased(core::UnicodeText::trimmed(piece)));
        if (plus == std::string::npos) {
            break;
        }
        start = plus + 1;
    }
    // Empty pieces come from empty text, a "+" at either end or two in a row: "shift++cmd" splits
    // into "shift", "" and "cmd". All pieces are checked before the first lookup, so "foo+" raises
    // this error and not the one about "foo".
    if (std::any_of(pieces.begin(), pieces.end(), [](const std::string& piece) { return piece.empty(); })) {
        throw ProviderError::coded("invalid_argument", "click modifiers require modifier keys only");
    }
    std::vector<KeyModifier> modifiers;
    for (const std::string& piece : pieces) {
        const std::optional<KeyModifier> found = modifier(piece);
        if (!found) {
            throw ProviderError::coded("invalid_argument", "unsupported click modifier '" + piece + "'");
        }
        // Aliases are not merged: "cmd+meta" gives command twice, so flags taken from this list
        // must be combined with OR, not added.
        modifiers.push_back(*found);
    }
    return modifiers;
}

} // namespace quillonix
