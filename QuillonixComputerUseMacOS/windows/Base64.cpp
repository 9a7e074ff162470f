/*
 * Encodes bytes as base64 by splitting each 3-byte group into two 12-bit halves and looking up two
 * characters for each. The text is allocated at its final length, filled with padding, then
 * overwritten in order; one or two leftover bytes are handled after the loop.
 */
#include "windows/Base64.h"

#include <array>

namespace quillonix {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit group, so three bytes take two lookups:
// a screenshot is over a million characters.
constexpr std::array<std::array<char, 2>, 4096> pairs = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (std::size_t group = 0; group < table.size(); ++group) {
        table[group] = {alphabet[group >> 6], alphabet[group & 63]};
    }
    return table;
}();

} // namespace

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    // Rounds up to whole groups: 4 bytes give 8 characters, no bytes give an empty string.
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    const std::uint8_t* in = bytes.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t index = 0; index < whole; index += 3, out += 4) {
        const std::uint32_t group =
            (std::uint32_t{in[index]} << 16) | (std::uint32_t{in[index + 1]} << 8) | std::uint32_t{in[index + 2]};
        // For the group 0x4D616E the halves 0x4D6 and 0x16E give "TW" and "Fu".
        const auto& high = pairs[group >> 12];
        const auto& low = pairs[group & 0xFFF];
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
    }
    const std::size_t rest = bytes.size() - whole;
    if (rest > 0) {
        // The padding "=" is already in place.
        const std::uint32_t group = (std::uint32_t{in[whole]} << 16) |
                                    (rest == 2 ? std::uint32_t{in[whole + 1]} << 8 : 0);
        // A lone byte 0x4D gives "TQ=="; the absent bytes count as zero bits.
        out[0] = alphabet[(group >> 18) & 63];
        out[1] = alphabet[(group >> 12) & 63];
        if (rest == 2) {
            out[2] = alphabet[(group >> 6) & 63];
        }
    }
    return text;
}

} // namespace quillonix
