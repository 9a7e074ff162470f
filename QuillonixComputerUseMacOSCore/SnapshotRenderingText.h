#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// The Unicode text operations the snapshot rules need, on UTF-8 text, on top
// of the project-wide UnicodeText (trimming, case mapping).
struct SnapshotRenderingText {
    // UnicodeText::lowercased with a fast path for ASCII text.
    static std::string lowercased(std::string_view text);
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
