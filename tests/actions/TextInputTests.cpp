/*
 * Tests TextInput on simulated fields: the shortened preview of a text, the replacement of the
 * selection, and reading the selection back. Selections are counted in UTF-16 units but previews
 * in user-perceived characters, so one emoji can count differently in each. replaceSelection gives
 * a verification record when the edit went in and nothing when it did not, which leaves room for
 * keystrokes. One test goes through the typeText action to show that an edit the field altered is
 * not followed by keystrokes.
 */
#include "KeyboardTestDesktop.h"

#include "actions/TextInput.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillonix::testing {
namespace {

using platform::simulated::AXCall;
using platform::simulated::element;

TEST(TextInputPreview, OneLineOfAtMost120UserPerceivedCharacters) {
    const std::string decomposedE = "e\xCC\x81";  // e + combining acute: one character, two code points
    const std::string family = "👨‍👩‍👧";          // one character, five code points
    auto repeat = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i) result += text;
        return result;
    };
    // Exactly 120 characters stay as they are; from 121 on the text is cut to 120 and three dots
    // are added. Line breaks are replaced before counting: 119 x and CR LF become 121 characters,
    // so the cut keeps 119 x and one blank.
    const struct {
        std::string text;
        std::string preview;
    } cases[] = {
        {"", ""},
        {"a\nb\rc\r\nd", "a b c  d"},
        {std::string(120, 'x'), std::string(120, 'x')},
        {std::string(121, 'x'), std::string(120, 'x') + "..."},
        {repeat(decomposedE, 125), repeat(decomposedE, 120) + "..."},
        {repeat(family, 121), repeat(family, 120) + "..."},
        // CR LF is one character, but two once both became blanks.
        {std::string(119, 'x') + "\r\n", std::string(119, 'x') + " ..."},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(TextInput::preview(row.text), row.preview) << row.text;
    }
}

// Each row: the field's text, its selection (none: it cannot be read), the
// inserted text, then the text and caret afterwards.
TEST(TextInputReplaceSelection, ReplacesTheSelectionCountedInUtf16Units) {
    // Adding this length to a location would overflow, so the end has to be limited without that
    // sum. From location 5 in a text of 7 units, only the last two are replaced.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // The caret ends behind the inserted text: in "a😀b" the range {1, 2} covers both units of the
    // emoji, and "é" is one unit, so the caret is 1 + 1 = 2. A negative location counts as 0 with
    // the length kept, so {-4, 2} replaces "ab". A negative length counts as 0, so {3, -2} only
    // inserts at 3.
    const struct {
        std::string text;
        std::optional<platform::AXRange> selection;
        std::string inserted;
        std::string result;
        std::int64_t caret;
    } cases[] = {
        {"abcdefg", platform::AXRange{2, 3}, "XY", "abXYfg", 4},
        {"abcdefg", std::nullopt, "XY", "abcdefgXY", 9},
        {"abcdefg", platform::AXRange{0, 0}, "😀", "😀abcdefg", 2},
        {"a😀b", platform::AXRange{1, 2}, "é", "aéb", 2},
        {"abcdefg", platform::AXRange{5, huge}, "!", "abcde!", 6},
        {"abcdefg", platform::AXRange{-4, 2}, "!", "!cdefg", 1},
        {"abcdefg", platform::AXRange{3, -2}, "!", "abc!defg", 4},
    };
    for (const auto& row : cases) {
        auto field = textField("field", row.text);
        if (row.selection) {
            // Stored as given, out-of-range values included.
            field.attribute("AXSelectedTextRange", platform::simulated::range(row.selection->location,
                                                                              row.selection->length));
        } else {
            // Without a readable selection the text is appended.
            field.attributeDescription("AXSelectedTextRange").readStatus = platform::axstatus::noValue;
        }
        ActionTest test(keyboardDesktop({field}, "field"));
        auto& accessibility = test.platform.accessibility();
        const auto handle = *test.desktop().element("field");
        const auto verification = TextInput::replaceSelection(accessibility, handle, row.inserted);
        ASSERT_TRUE(verification) << row.text;
        // The record carries just the inserted text as expected, but the content of the whole
        // field as the preview.
        EXPECT_EQ(*verification, (nlohmann::json{{"state", "verified"},
                                                 {"property", "focusedText"},
                                                 {"expected", row.inserted},
                                                 {"actualPreview", row.result}}));
        EXPECT_EQ(test.desktop().peekText("field"), row.result);
        // The caret can be read back only where the range was readable to begin with.
        if (row.selection) {
            EXPECT_EQ(TextInput::selectedTextRange(accessibility, handle), (platform::AXRange{row.caret, 0}))
                << row.text;
        }
    }
}

TEST(TextInputReplaceSelection, NothingWhenTheFieldCannotTakeTheEdit) {
    auto failingSet = textField("failingSet", "abc");
    // Here the set itself reports an error, whereas the field called ignoring reports success and
    // changes nothing. Both have to give nothing.
    failingSet.attributeDescription("AXValue").setStatus = platform::axstatus::cannotComplete;
    // Accepts the set and keeps its value: keystrokes get their chance, at
    // the selection the client saw.
    auto ignoring = textField("ignoring", "abcdefg").attribute("AXSelectedTextRange", platform::simulated::range(2, 3));
    ignoring.transform("AXValue", platform::simulated::TextTransform::reject);
    ActionTest test(keyboardDesktop({element("AXStaticText").named("label").value("abc"),
                                     element("AXTextField").named("numeric").value(platform::simulated::number(3)),
                                     failingSet, ignoring}));
    auto& accessibility = test.platform.accessibility();
    for (const std::string id : {"label", "numeric", "failingSet", "ignoring"}) {
        EXPECT_FALSE(TextInput::replaceSelection(accessibility, *test.desktop().element(id), "x")) << id;
    }
    // These two must be turned down before a write is tried: the label is static text, and the
    // numeric field holds a number, which a string must not overwrite.
    EXPECT_EQ(test.desktop().callCount(*test.desktop().element("label"), AXCall::setAttributeValue), 0u);
    EXPECT_EQ(test.desktop().callCount(*test.desktop().element("numeric"), AXCall::setAttributeValue), 0u);
    // A successful edit would have left the caret at 3, behind the "x". As nothing was inserted,
    // the selection must not have moved.
    EXPECT_EQ(TextInput::selectedTextRange(accessibility, *test.desktop().element("ignoring")),
              (platform::AXRange{2, 3}));
}

TEST(TextInputReplaceSelection, AnEditTheFieldChangedIsReportedNotRepeated) {
    auto shouting = textField("shouting", "abc");
    shouting.transform("AXValue", platform::simulated::TextTransform::uppercase);
    ActionTest test(keyboardDesktop({shouting}, "shouting"));
    // The action is used instead of replaceSelection because what matters is what follows the
    // edit: typing after the mismatch would insert the "x" a second time.
    const nlohmann::json reply = test.run("typeText", R"({"app":"Notes","text":"x","noScreenshot":true})");
    EXPECT_EQ(reply["action"]["path"], "accessibility");
    EXPECT_EQ(reply["action"]["verification"], (nlohmann::json{{"state", "unverified"},
                                                                {"reason", "value_mismatch"},
                                                                {"expected", "x"},
                                                                {"actualPreview", "ABCX"}}));
    EXPECT_EQ(test.desktop().peekText("shouting"), "ABCX");
    EXPECT_TRUE(test.desktop().eventLog().empty());
}

TEST(TextInputReplaceSelection, SelectionReadsOnlyPackedRanges) {
    // The attribute holds a string that merely looks like a range. It must be rejected by its
    // type, not parsed.
    ActionTest test(keyboardDesktop({element("AXTextField").named("odd").value("abc").attribute(
        "AXSelectedTextRange", std::string("0-2"))}));
    EXPECT_EQ(TextInput::selectedTextRange(test.platform.accessibility(), *test.desktop().element("odd")), std::nullopt);
}

} // namespace
} // namespace quillonix::testing
