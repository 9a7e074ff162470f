/*
 * Checks base64Encoded against fixed input and output pairs covering each possible length of the
 * last group, then against a long generated buffer, where only the text's length and the absence
 * of line breaks are checked.
 */
#include "windows/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillonix {
namespace {

std::string encoded(const std::vector<std::uint8_t>& bytes) { return base64Encoded(bytes); }

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
    struct Case {
        std::vector<std::uint8_t> input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {bytesOf("f"), "Zg=="},
        {bytesOf("fo"), "Zm8="},
        {bytesOf("foo"), "Zm9v"},
        {bytesOf("foob"), "Zm9vYg=="},
        {bytesOf("fooba"), "Zm9vYmE="},
        {bytesOf("foobar"), "Zm9vYmFy"},
        // The two characters that differ between alphabets, and zero bytes.
        {{0xFB, 0xFF}, "+/8="},
        {{0xFF, 0xFF, 0xFE}, "///+"},
        {{0x00, 0x00, 0x00, 0x00}, "AAAAAA=="},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "iVBORw0KGgo="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.input), c.expected) << c.expected;
    }
}

TEST(Base64, LongInputHasNoLineBreaks) {
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low byte, and because 7 is odd the values run through all 256 bytes
        // before repeating.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::string text = encoded(bytes);
    // 3000 bytes make 1000 groups of three, each four characters, so there is no padding and a
    // single added line break would change the length.
    EXPECT_EQ(text.size(), 4000u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

} // namespace
} // namespace quillonix
