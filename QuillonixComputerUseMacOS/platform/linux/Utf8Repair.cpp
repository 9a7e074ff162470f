/*
 * Turns bytes of doubtful encoding into valid UTF-8. repairedUtf8() keeps well-formed sequences
 * and replaces what is not, while latin1ToUtf8() converts each byte as a character of its own and
 * cannot fail.
 */
#include "platform/linux/Utf8Repair.h"

namespace quillonix::platform::linux_desktop {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence starting at `index`, or 0.
std::size_t sequenceLength(std::string_view bytes, std::size_t index) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 or 0xF0 a smaller second byte would encode a character that fits a shorter
        // sequence; 0xC0 and 0xC1 are refused as leads for the same reason. After 0xF4 a larger
        // one would pass U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (index + length > bytes.size()) return 0;
    if (byte(index + 1) < low || byte(index + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(index + k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

} // namespace

std::string repairedUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::size_t length = sequenceLength(bytes, index);
        if (length == 0) {
            text += replacement;
            // Only one byte is skipped, so a valid character right after a bad lead survives. A
            // cut-off "E2 82" gives two replacement characters.
            ++index;
        } else {
            text.append(bytes.substr(index, length));
            index += length;
        }
    }
    return text;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            text += c;
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte, the low six into the
            // second.
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

} // namespace quillonix::platform::linux_desktop
