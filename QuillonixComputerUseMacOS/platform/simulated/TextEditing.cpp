/*
 * Converts text between UTF-8 and UTF-16 so that lengths can be counted in UTF-16 code units. One
 * direction decodes a code point at a time, moving the position on, and splits large values into
 * surrogate pairs; the other joins pairs and encodes them as bytes. Malformed input never fails
 * but turns into the replacement character, so a round trip alters invalid text.
 */
#include "platform/simulated/TextEditing.h"

#include <cstdint>

namespace quillonix::platform::simulated {
namespace {

constexpr char32_t replacement = 0xFFFD;

// The code point starting at `position`, advancing it; invalid sequences
// consume one byte and read as U+FFFD.
char32_t decode(std::string_view text, std::size_t& position) {
    // Read without a bounds check, so the caller must keep position below the text's size.
    const auto lead = static_cast<unsigned char>(text[position]);
    int length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        // The smallest value that really needs this length. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++position;
        return replacement;
    }
    // Only the lead byte of a cut-off sequence is consumed, so a text ending in E2 82 yields two
    // replacement characters.
    if (position + static_cast<std::size_t>(length) > text.size()) {
        ++position;
        return replacement;
    }
    for (int i = 1; i < length; ++i) {
        const auto continuation = static_cast<unsigned char>(text[position + static_cast<std::size_t>(i)]);
        if ((continuation & 0xC0) != 0x80) {
            ++position;
            return replacement;
        }
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++position;
        return replacement;
    }
    position += static_cast<std::size_t>(length);
    return codePoint;
}

void encode(char32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    // The byte count is enough, since no UTF-8 byte yields more than one UTF-16 unit.
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t codePoint = decode(text, position);
        if (codePoint >= 0x10000) {
            // For U+1F600 the offset is 0xF600: its upper bits give 0x3D and its lower ten 0x200,
            // so the pair is D83D DE00.
            const char32_t offset = codePoint - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out += static_cast<char16_t>(codePoint);
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            encode(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
            // Skips the low half, which would otherwise be read again as a lone surrogate.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            encode(replacement, out);
        } else {
            encode(unit, out);
        }
    }
    return out;
}

// Converts the whole text on each call; U+1F600 counts as 2.
std::size_t utf16Length(std::string_view text) { return toUtf16(text).size(); }

} // namespace quillonix::platform::simulated
