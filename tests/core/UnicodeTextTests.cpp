/*
 * Checks trimming, lowercasing and caseless comparison of UTF-8 text beyond ASCII.
 */
#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

#include <gtest/gtest.h>

using quillonix::core::UnicodeText;

TEST(UnicodeText, TrimsUnicodeWhitespaceAndLineBreaksOnly) {
    EXPECT_EQ(UnicodeText::trimmed(" \t\r\n Safari \n"), "Safari");
    EXPECT_EQ(UnicodeText::trimmed("\u00A0\u2028Notes\u3000"), "Notes");
    EXPECT_EQ(UnicodeText::trimmed("Two  words"), "Two  words");
    // Text made up of white space alone trims to an empty string.
    EXPECT_EQ(UnicodeText::trimmed(" \n "), "");
    EXPECT_EQ(UnicodeText::trimmed("\u200BZero"), "\u200BZero");  // a format character, not white space
}

TEST(UnicodeText, LowercasesWithTheFullMapping) {
    EXPECT_EQ(UnicodeText::lowercased("COM.LastPass"), "com.lastpass");
    // One letter becomes two code points, an i and a combining dot, so the result can differ in
    // length from its input.
    EXPECT_EQ(UnicodeText::lowercased("\u0130stanbul"), "i\u0307stanbul");
    EXPECT_EQ(UnicodeText::lowercased("\u1E9E"), "\u00DF");
}

TEST(UnicodeText, ComparesIgnoringCase) {
    // The sharp s matches a double S, which a comparison letter by letter would miss.
    EXPECT_TRUE(UnicodeText::caseInsensitiveEquals("STRASSE", "stra\u00DFe"));
    EXPECT_TRUE(UnicodeText::caseInsensitiveEquals("\u00C9cole", "\u00E9COLE"));
    EXPECT_FALSE(UnicodeText::caseInsensitiveEquals("ecole", "\u00E9cole"));
    EXPECT_LT(UnicodeText::localizedCaseInsensitiveCompare("apple", "Banana"), 0);
    EXPECT_GT(UnicodeText::localizedCaseInsensitiveCompare("cherry", "Banana"), 0);
    EXPECT_EQ(UnicodeText::localizedCaseInsensitiveCompare("ZED", "zed"), 0);
    // By code point the accented e would sort after z.
    EXPECT_LT(UnicodeText::localizedCaseInsensitiveCompare("\u00E9clair", "zebra"), 0);
}
