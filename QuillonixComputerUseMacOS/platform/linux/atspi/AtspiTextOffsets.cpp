#include "platform/linux/atspi/AtspiTextOffsets.h"

namespace quillonix::platform::linux_desktop {
namespace {

// Characters beyond the Basic Multilingual Plane take four UTF-8 bytes and
// two UTF-16 units; a malformed byte counts as one character of one unit,
// as a decoder that replaces it would see it.
struct Character {
    std::size_t bytes;
    std::int64_t units;
};

Character characterAt(std::string_view utf8, std::size_t index) {
    const auto lead = static_cast<unsigned char>(utf8[index]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    if (index + length > utf8.size()) return {1, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(utf8[index + i]) & 0xC0) != 0x80) return {1, 1};
    }
    return {length, length == 4 ? 2 : 1};
}

} // namespace

std::int64_t AtspiTextOffsets::utf16FromCharacters(std::string_view utf8, std::int64_t characters) {
    std::int64_t units = 0;
    std::size_t index = 0;
    for (std::int64_t counted = 0; counted < characters && index < utf8.size(); ++counted) {
        const Character next = characterAt(utf8, index);
        index += next.bytes;
        units += next.units;
    }
    return units;
}

std::int64_t AtspiTextOffsets::charactersFromUtf16(std::string_view utf8, std::int64_t utf16) {
    std::int64_t characters = 0;
    std::int64_t units = 0;
    std::size_t index = 0;
    while (units < utf16 && index < utf8.size()) {
        const Character next = characterAt(utf8, index);
        index += next.bytes;
        units += next.units;
        ++characters;
    }
    return characters;
}

} // namespace quillonix::platform::linux_desktop
