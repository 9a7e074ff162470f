#include "QuillonixComputerUseMacOSCore/WaitConditionMatching.h"

#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"
#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

#include <algorithm>

namespace quillonix::core {

namespace {

// Code points of UTF-8 text; a byte that starts no valid sequence stands
// for itself, so any input is split somehow and never read past its end.
std::u32string codePoints(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!valid) {
            result.push_back(byte);
            ++i;
            continue;
        }
        char32_t value = length == 1 ? byte : byte & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result.push_back(value);
        i += length;
    }
    return result;
}

std::string withoutSpacesOrAX(std::string_view role) {
    std::string lowered = UnicodeText::lowercased(role);
    if (lowered.rfind("ax", 0) == 0) lowered.erase(0, 2);
    lowered.erase(std::remove(lowered.begin(), lowered.end(), ' '), lowered.end());
    return lowered;
}

} // namespace

bool WaitConditionMatching::globMatches(std::string_view pattern, std::string_view text) {
    const std::u32string p = codePoints(UnicodeText::lowercased(pattern));
    const std::u32string t = codePoints(UnicodeText::lowercased(text));
    std::size_t pi = 0;
    std::size_t ti = 0;
    std::optional<std::size_t> star;
    std::size_t starText = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == U'?' || (p[pi] != U'*' && p[pi] == t[ti]))) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            starText = ti;
        } else if (star) {
            pi = *star + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    return pi == p.size();
}

bool WaitConditionMatching::treeContainsText(std::string_view treeText, std::string_view text) {
    const std::string wanted = UnicodeText::lowercased(text);
    const std::vector<std::string_view> lines = TreeTextChanges::lines(treeText);
    // Line 2 is the window line; the element lines run from line 4 to the
    // empty line before the focused line.
    const std::size_t last = lines.size() >= 6 ? lines.size() - 2 : lines.size();
    for (std::size_t i = 1; i < last; ++i) {
        if (i == 2) continue;
        if (UnicodeText::lowercased(lines[i]).find(wanted) != std::string::npos) return true;
    }
    return false;
}

bool WaitConditionMatching::elementMatches(const ElementFacts& element, std::string_view role, std::string_view name) {
    if (!role.empty()) {
        const std::string wanted = withoutSpacesOrAX(role);
        if (wanted != withoutSpacesOrAX(element.role) && wanted != withoutSpacesOrAX(element.roleDescription)) {
            return false;
        }
    }
    if (name.empty()) return true;
    return std::any_of(element.names.begin(), element.names.end(),
                       [&](const std::string& candidate) { return !candidate.empty() && globMatches(name, candidate); });
}

} // namespace quillonix::core
