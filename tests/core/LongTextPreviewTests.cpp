#include "QuillonixComputerUseMacOSCore/LongTextPreview.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"

#include <gtest/gtest.h>

#include <string>

namespace quillonix::core {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(LongTextPreview, ATextPastTheBoundIsCutAtACharacterAndSaysHowMuchWasCut) {
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"exactly the bound", repeated("a", 2000), repeated("a", 2000)},
        {"one past the bound", repeated("a", 2001), repeated("a", 2000) + "... [cut: 1 more characters]"},
        // 2,000 characters of four bytes each are not cut for their bytes.
        {"wide characters up to the bound", repeated("😀", 2000), repeated("😀", 2000)},
        {"wide characters past it", repeated("😀", 2500), repeated("😀", 2000) + "... [cut: 500 more characters]"},
        // A flag is one character of two code points and is never split.
        {"clusters", repeated("🇩🇪", 2001), repeated("🇩🇪", 2000) + "... [cut: 1 more characters]"},
        {"line breaks are kept", repeated("a\n", 1500), repeated("a\n", 1000) + "... [cut: 1000 more characters]"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(LongTextPreview::bounded(each.text), each.expected);
    }
}

// The focused line of a short element is its tree line, unchanged; a long
// one keeps every segment with its texts cut.
TEST(LongTextPreview, TheBoundedNodeOnlyCutsLongTexts) {
    SnapshotRenderNode node;
    node.role = "AXTextArea";
    node.roleDescription = "text entry area";
    node.label = "Body";
    node.value = "short";
    node.traits = {"settable"};
    node.rawActions = {"AXPress", "AXShowMenu"};
    EXPECT_EQ(LongTextPreview::boundedNode(node), node);

    node.value = repeated("x", 5000);
    node.title = repeated("t", 3000);
    const SnapshotRenderNode bounded = LongTextPreview::boundedNode(node);
    EXPECT_EQ(bounded.value, repeated("x", 2000) + "... [cut: 3000 more characters]");
    EXPECT_EQ(bounded.title, repeated("t", 2000) + "... [cut: 1000 more characters]");
    EXPECT_EQ(bounded.label, node.label);
    EXPECT_EQ(SnapshotRenderHeuristics::line(3, bounded),
              "3 text entry area (settable) " + *bounded.title + ", Description: Body " + *bounded.value);
}

} // namespace
} // namespace quillonix::core
