/*
 * Feeds byte strings to repairedUtf8 and compares the results with the expected text, then
 * converts one Latin-1 string with latin1ToUtf8.
 */
#include "platform/linux/Utf8Repair.h"

#include <gtest/gtest.h>

namespace quillonix::platform::linux_desktop {
namespace {

// Each rejected byte becomes its own U+FFFD (EF BF BD), so the three bytes ED A0 80 give three of
// them. A NUL inside the text is kept, which is why that case passes its length.
TEST(Utf8Repair, KeepsWellFormedTextAndReplacesEachBadSequence) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Entrée ✓ 𝄞", "Entrée ✓ 𝄞"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                        // cut short at the end
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(repairedUtf8(entry.in), entry.out) << entry.in;
    }
    EXPECT_EQ(latin1ToUtf8("caf\xE9"), "café");
}

} // namespace
} // namespace quillonix::platform::linux_desktop
