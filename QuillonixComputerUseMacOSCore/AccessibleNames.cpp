#include "QuillonixComputerUseMacOSCore/AccessibleNames.h"

#include <algorithm>
#include <array>
#include <string>

namespace quillonix::core {
namespace {

constexpr std::array<std::string_view, 9> toolkitPrefixes = {"Gtk", "Gdk", "Gsk", "Adw", "Hdy", "Atk", "Vte", "Wnck", "Q"};

constexpr std::array<std::string_view, 11> modifierNames = {"ctrl", "control", "alt", "shift", "meta", "super",
                                                            "cmd", "command", "hyper", "primary", "altgr"};

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool isModifierName(std::string_view piece) {
    std::string lowered(trimmed(piece));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; });
    return std::find(modifierNames.begin(), modifierNames.end(), lowered) != modifierNames.end();
}

// The text a mnemonic label shows: each "_" marks the next character, "__"
// is an underscore. Nothing when there is no marker.
std::optional<std::string> withoutMnemonicMarkers(std::string_view text) {
    std::string shown;
    bool marked = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '_' && at + 1 < text.size()) {
            marked = true;
            shown += text[++at];
        } else {
            shown += text[at];
        }
    }
    if (!marked) return std::nullopt;
    return shown;
}

} // namespace

std::string AccessibleNames::withoutMnemonicEcho(std::string_view name) {
    for (std::size_t space = name.find(' '); space != std::string_view::npos; space = name.find(' ', space + 1)) {
        const std::string_view echo = name.substr(space + 1);
        if (echo.empty()) break;
        if (withoutMnemonicMarkers(name.substr(0, space)) == echo) return std::string(echo);
    }
    return std::string(name);
}

bool AccessibleNames::isToolkitTypeName(std::string_view name) {
    if (!std::all_of(name.begin(), name.end(), [](char c) { return isUpper(c) || isLower(c) || isDigit(c); })) {
        return false;
    }
    for (std::string_view prefix : toolkitPrefixes) {
        if (name.size() < prefix.size() + 2 || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = name.substr(prefix.size());
        // A capital and then a lower-case letter: a word, not an acronym.
        if (isUpper(rest[0]) && isLower(rest[1])) return true;
    }
    return false;
}

bool AccessibleNames::isKeyBinding(std::string_view name) {
    name = trimmed(name);
    if (name.empty()) return false;
    if (name.front() == '<') {
        // "<Control>s": one or more bracketed modifiers, then a key.
        std::size_t at = 0;
        while (at < name.size() && name[at] == '<') {
            const std::size_t close = name.find('>', at);
            if (close == std::string_view::npos || close == at + 1) return false;
            at = close + 1;
        }
        return at < name.size() && name.find_first_of("<> ", at) == std::string_view::npos;
    }
    // "Ctrl+S": modifiers, then one key that is not empty.
    const std::size_t lastPlus = name.rfind('+');
    if (lastPlus == std::string_view::npos || lastPlus == 0) return false;
    const std::string_view key = trimmed(name.substr(lastPlus + 1));
    // "Ctrl++" binds the plus key.
    const bool plusKey = key.empty() && lastPlus > 0 && name[lastPlus - 1] == '+';
    std::string_view modifiers = plusKey ? name.substr(0, lastPlus - 1) : name.substr(0, lastPlus);
    if (!plusKey && (key.empty() || key.find(' ') != std::string_view::npos)) return false;
    while (!modifiers.empty()) {
        const std::size_t plus = modifiers.find('+');
        if (!isModifierName(modifiers.substr(0, plus))) return false;
        modifiers = plus == std::string_view::npos ? std::string_view() : modifiers.substr(plus + 1);
    }
    return true;
}

std::optional<std::size_t> AccessibleNames::besideLabel(const Box& field, const std::vector<Box>& labels) {
    // A label may reach a little into its field's margin.
    constexpr double overlap = 4;
    std::optional<std::size_t> best;
    double bestGap = 0;
    bool bestBefore = false;
    for (std::size_t index = 0; index < labels.size(); ++index) {
        const Box& label = labels[index];
        if (label.width <= 0 || label.height <= 0) continue;
        const double centreY = label.y + label.height / 2;
        const double gapBefore = field.x - (label.x + label.width);
        const bool before = centreY >= field.y && centreY <= field.y + field.height && gapBefore >= -overlap &&
                            gapBefore <= mostGapBefore;
        const double gapAbove = field.y - (label.y + label.height);
        const bool above = label.x < field.x + field.width && label.x + label.width > field.x &&
                           gapAbove >= -overlap && gapAbove <= std::max(field.height, 24.0);
        if (!before && !above) continue;
        const double gap = std::max(0.0, before ? gapBefore : gapAbove);
        if (!best || gap < bestGap || (gap == bestGap && before && !bestBefore)) {
            best = index;
            bestGap = gap;
            bestBefore = before;
        }
    }
    return best;
}

} // namespace quillonix::core
