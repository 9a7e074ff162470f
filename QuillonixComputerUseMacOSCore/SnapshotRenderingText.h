#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// The Unicode text operations the snapshot rules need, on UTF-8 text.
// Malformed UTF-8 is tolerated: each bad byte counts as one character and is
// carried through unchanged where the operation can do so.
struct SnapshotRenderingText {
    // Full Unicode lowercase mapping (may change the length, e.g. U+0130).
    static std::string lowercased(std::string_view text);
    // Drops leading and trailing characters with the Unicode White_Space
    // property (spaces, tabs, line and paragraph breaks).
    static std::string trimmed(std::string_view text);
    // Number of user-perceived characters (extended grapheme clusters).
    static std::size_t characterCount(std::string_view text);
    // The text cut into user-perceived characters, in order.
    static std::vector<std::string_view> characters(std::string_view text);
    // The first `count` user-perceived characters of the text.
    static std::string prefixCharacters(std::string_view text, std::size_t count);
    // Whether the code point has the Unicode Uppercase property.
    static bool isUppercase(char32_t codePoint);
};

} // namespace quillonix::core
