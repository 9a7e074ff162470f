#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix {

// UTF-8 text seen the way accessibility ranges and keyboard events see it:
// as UTF-16 code units.
struct Utf16Text {
    // Nothing when `text` is not well-formed UTF-8.
    static std::optional<std::u16string> strict(std::string_view text);
    // Ill-formed UTF-8 sequences become U+FFFD.
    static std::u16string lenient(std::string_view text);
    // Lone surrogates become U+FFFD.
    static std::string utf8(std::u16string_view units);
    static std::size_t length(std::string_view text) { return lenient(text).size(); }
};

} // namespace quillonix
