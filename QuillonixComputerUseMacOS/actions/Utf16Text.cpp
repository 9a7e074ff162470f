/*
 * Converts between UTF-8 and UTF-16 with ICU's macros, one code point at a time. Both UTF-8
 * readers loop over the same helper, which moves the offset forward and reports ill-formed input;
 * they differ only in whether such a report ends the conversion or adds a replacement character.
 * The opposite direction has its own loop.
 */
#include "actions/Utf16Text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quillonix {

namespace {

// Appends the code point's UTF-16 units; false for an ill-formed sequence,
// which is skipped whole or in part as ICU's decoder decides.
bool appendNext(std::string_view text, std::int32_t& offset, std::u16string& units) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    UChar32 codePoint = 0;
    // Moves `offset` past at least one byte even on ill-formed input, so the callers' loops always
    // end.
    U8_NEXT(bytes, offset, length, codePoint);
    if (codePoint < 0) {
        return false;
    }
    if (U_IS_BMP(codePoint)) {
        units.push_back(static_cast<char16_t>(codePoint));
    } else {
        // Beyond the BMP a code point takes a surrogate pair: U+1F600 becomes D83D DE00.
        units.push_back(static_cast<char16_t>(U16_LEAD(codePoint)));
        units.push_back(static_cast<char16_t>(U16_TRAIL(codePoint)));
    }
    return true;
}

} // namespace

std::optional<std::u16string> Utf16Text::strict(std::string_view text) {
    std::u16string units;
    // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
    units.reserve(text.size());
    std::int32_t offset = 0;
    while (offset < static_cast<std::int32_t>(text.size())) {
        if (!appendNext(text, offset, units)) {
            return std::nullopt;
        }
    }
    return units;
}

std::u16string Utf16Text::lenient(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    std::int32_t offset = 0;
    while (offset < static_cast<std::int32_t>(text.size())) {
        if (!appendNext(text, offset, units)) {
            units.push_back(u'\uFFFD');
        }
    }
    return units;
}

std::string Utf16Text::utf8(std::u16string_view units) {
    std::string text;
    text.reserve(units.size());
    const auto length = static_cast<std::int32_t>(units.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint = 0;
        U16_NEXT(units.data(), offset, length, codePoint);
        // U16_NEXT joins a proper pair into one code point, so a surrogate seen here is unpaired
        // and has no UTF-8 form.
        if (U_IS_SURROGATE(codePoint)) {
            codePoint = 0xFFFD;
        }
        std::uint8_t buffer[U8_MAX_LENGTH];
        std::int32_t written = 0;
        U8_APPEND_UNSAFE(buffer, written, codePoint);
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
    }
    return text;
}

} // namespace quillonix
