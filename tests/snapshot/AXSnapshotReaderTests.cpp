#include "platform/AXElementReads.h"
#include "snapshot/AXSnapshotReader.h"

#include "SnapshotTestDesktop.h"

#include <gtest/gtest.h>

namespace quillonix {
namespace {

using platform::AXElement;
using platform::simulated::element;
using platform::simulated::ElementDescription;
using platform::simulated::SimulatedDesktop;
using testing::desktopWithWindow;

AXElement elementNamed(SimulatedDesktop& desktop, const std::string& id) {
    std::optional<AXElement> found = desktop.element(id);
    EXPECT_TRUE(found.has_value()) << id;
    return *found;
}

TEST(AXSnapshotReader, ConvertsValuesToTextFramesAndTraits) {
    auto desktop = desktopWithWindow(
        element("AXWindow")
            .child(element("AXStaticText").named("spaces").title("   ").value("\n\t Hello \xE3\x80\x80"))
            .child(element("AXLink").named("link").attribute("AXURL", platform::simulated::url(" https://e.com/a b ")))
            .child(element("AXButton").named("state").attribute("AXEnabled", false).attribute("AXSelected", true)
                       .attribute("AXExpanded", false).settable("AXValue").value("x"))
            .child(element("AXTextField").named("field").value("v").at(10, 20, 30, 40))
            .child(element("AXTextField").named("fixed").value("v").settable("AXValue", false))
            .child(element("AXGroup").named("badFrame").attribute("AXPosition", "10,20")));
    AXSnapshotReader reader(*desktop);

    // Text made of whitespace alone reads as absent, not as an empty string. Trimming goes beyond
    // ASCII: the value ends in U+3000, the ideographic space (bytes E3 80 80), and still comes
    // back as Hello. URL text keeps its outer spaces, and a boolean gives no text.
    EXPECT_EQ(reader.stringAttribute(elementNamed(*desktop, "spaces"), "AXTitle"), std::nullopt);
    EXPECT_EQ(reader.stringAttribute(elementNamed(*desktop, "spaces"), "AXValue"), "Hello");
    EXPECT_EQ(reader.stringAttribute(elementNamed(*desktop, "link"), "AXURL"), " https://e.com/a b ");
    EXPECT_EQ(reader.stringAttribute(elementNamed(*desktop, "state"), "AXEnabled"), std::nullopt);

    // The vectors compare in order, so selected must come before disabled although the tree sets
    // AXEnabled first. AXExpanded false adds no trait, and neither does the settable AXValue,
    // which counts for the text field below but not for this button.
    EXPECT_EQ(reader.traitsFor(elementNamed(*desktop, "state"), "AXButton"),
              (std::vector<std::string>{"selected", "disabled"}));
    EXPECT_EQ(reader.traitsFor(elementNamed(*desktop, "field"), "AXTextField"), std::vector<std::string>{"settable"});
    EXPECT_EQ(reader.traitsFor(elementNamed(*desktop, "fixed"), "AXTextField"), std::vector<std::string>{});

    // The description places the field at 10, 20; desktopWithWindow contributes an offset of 100,
    // 50, which gives 110, 70. Width and height are unchanged.
    EXPECT_EQ(reader.absoluteFrame(elementNamed(*desktop, "field")), platform::makeRect(110, 70, 30, 40));
    EXPECT_EQ(reader.absoluteFrame(elementNamed(*desktop, "badFrame")), std::nullopt);
}

// Role, subrole and wording decide together. Secure phrases are looked for in the title,
// description and placeholder, whatever their letter case and also inside longer text, so Search
// passwords matches while the split Pass word does not. The title Password counts on a text field
// and not on a button.
TEST(AXSnapshotReader, RecognisesSecureTextFromRoleAndMetadata) {
    struct Case { ElementDescription element; bool secure; };
    const Case cases[] = {
        {element("AXTextField").title("Password"), true},
        {element("AXButton").title("Password"), false},
        {element("AXTextField").attribute("AXPlaceholderValue", "Enter one-time code"), true},
        {element("AXTextField").attribute("AXPlaceholder", "Verification Code"), true},
        {element("AXTextField").attribute("AXSubrole", "AXSecureTextField"), true},
        {element("AXTextField").description("PASSCODE"), true},
        {element("AXSearchField").title("Search passwords"), true},
        {element("AXTextField").title("Pass word"), false},
        {element("AXTextField").title("Email"), false},
    };
    for (const Case& c : cases) {
        ElementDescription described = c.element;
        auto desktop = desktopWithWindow(element("AXWindow").child(described.named("probe")));
        AXSnapshotReader reader(*desktop);
        EXPECT_EQ(reader.isSecureTextElement(elementNamed(*desktop, "probe"), described.role), c.secure)
            << described.role;
    }
}

// The two numbers passed to descendantTextSnippets are the most snippets to return and how many
// levels below the element to search. Text longer than 80 user-perceived characters is cut to 80,
// and the three dots are added on top of those.
TEST(AXSnapshotReader, CollectsDistinctCutTextSnippets) {
    const std::string hundred(100, 'x');
    // 85 user-perceived characters of three code points each.
    std::string flags;
    // Each turn appends the letter e, U+0301 and U+0323: five bytes but one visible character. The
    // result has 425 bytes and 255 code points, so a cut that counted either of them would end far
    // too early.
    for (int i = 0; i < 85; ++i) {
        flags += "e\xCC\x81\xCC\xA3";
    }
    ElementDescription row = element("AXRow").named("row");
    for (int i = 0; i < 10; ++i) {
        row.child(element("AXStaticText").value("Cell " + std::to_string(i)));
    }
    auto desktop = desktopWithWindow(
        element("AXWindow")
            .child(element("AXGroup").named("long").child(element("AXStaticText").value(hundred)))
            .child(element("AXGroup").named("clusters").child(element("AXStaticText").value(flags)))
            .child(element("AXRow").named("duplicates")
                       .child(element("AXStaticText").value("Same"))
                       .child(element("AXCell").child(element("AXStaticText").value("Same").title("Other"))))
            .child(row)
            .child(element("AXLink").named("self").title("Own\ntitle").description("Own label")
                       .child(element("AXGroup").child(element("AXGroup").child(element("AXGroup").child(
                           element("AXStaticText").value("Too deep")))))));
    AXSnapshotReader reader(*desktop);

    EXPECT_EQ(reader.descendantTextSnippets(elementNamed(*desktop, "long"), 8, 4),
              std::vector<std::string>{std::string(80, 'x') + "..."});
    std::string cutFlags;
    for (int i = 0; i < 80; ++i) {
        cutFlags += "e\xCC\x81\xCC\xA3";
    }
    EXPECT_EQ(reader.descendantTextSnippets(elementNamed(*desktop, "clusters"), 8, 4),
              std::vector<std::string>{cutFlags + "..."});
    // The second Same, one level deeper, is dropped; Other shows that a text's title is read after
    // its value.
    EXPECT_EQ(reader.descendantTextSnippets(elementNamed(*desktop, "duplicates"), 6, 3),
              (std::vector<std::string>{"Same", "Other"}));
    EXPECT_EQ(reader.descendantTextSnippets(elementNamed(*desktop, "row"), 6, 3),
              (std::vector<std::string>{"Cell 0", "Cell 1", "Cell 2", "Cell 3", "Cell 4", "Cell 5"}));
    // The element's own title and description are collected too, with the line break folded to a
    // space. Too deep sits four levels down, beyond the three allowed.
    EXPECT_EQ(reader.descendantTextSnippets(elementNamed(*desktop, "self"), 8, 3),
              (std::vector<std::string>{"Own title", "Own label"}));
}

// A subtree is plain when it holds at least one text and nothing like a button or a text with a
// meaningful action; images and links may stand beside the text. The last two cases pin the depth
// limit of 4: with four groups, counting the root, the text is at level 4 and is accepted, while a
// fifth group pushes it to level 5.
TEST(AXSnapshotReader, PlainTextSubtrees) {
    struct Case { const char* what; ElementDescription root; bool plain; };
    const Case cases[] = {
        {"texts in groups", element("AXGroup").child(element("AXStaticText").value("a"))
                                .child(element("AXGroup").child(element("AXImage")).child(element("AXLink").title("b"))),
         true},
        {"only an image", element("AXGroup").child(element("AXImage")), false},
        {"a button among texts", element("AXGroup").child(element("AXStaticText").value("a")).child(element("AXButton")),
         false},
        {"text with a meaningful action", element("AXGroup").child(element("AXStaticText").action("AXShowMenu").action("AXCopy")),
         false},
        {"text with only excluded actions", element("AXGroup").child(element("AXStaticText").action("AXPress")), true},
        {"text five levels down",
         element("AXGroup").child(element("AXGroup").child(element("AXGroup").child(
             element("AXGroup").child(element("AXGroup").child(element("AXStaticText").value("deep")))))),
         false},
        {"text four levels down",
         element("AXGroup").child(element("AXGroup").child(element("AXGroup").child(
             element("AXGroup").child(element("AXStaticText").value("deep"))))),
         true},
    };
    for (const Case& c : cases) {
        ElementDescription root = c.root;
        auto desktop = desktopWithWindow(element("AXWindow").child(root.named("root")));
        AXSnapshotReader reader(*desktop);
        EXPECT_EQ(reader.isPlainTextSubtree(elementNamed(*desktop, "root"), 4), c.plain) << c.what;
    }
}

TEST(AXElementReads, UncachedReads) {
    auto desktop = desktopWithWindow(
        element("AXWindow")
            .child(element("AXTextField").named("field").value("  padded\n").at(1, 2, 3, 4)
                       .attribute("AXWindowNumber", platform::simulated::number(7)).action("AXConfirm").action("AXShowMenu")
                       .attribute("AXLinked", std::vector<platform::simulated::ElementReference>{{"other"}}))
            .child(element("AXButton").named("other").attribute("AXURL", platform::simulated::url("file:///tmp/x")))
            .child(element("AXButton").named("broken")));
    // Clears whatever was counted while the desktop was set up, so the count at the end covers
    // this test's own reads.
    desktop->resetCallCounts();
    const AXElement field = elementNamed(*desktop, "field");
    const AXElement other = elementNamed(*desktop, "other");

    EXPECT_EQ(AXElementReads::stringAttribute(*desktop, field, "AXValue"), "padded");
    EXPECT_EQ(AXElementReads::rawStringAttribute(*desktop, field, "AXValue"), "  padded\n");
    // The raw read accepts strings alone: a URL is absent here, although stringAttribute turns the
    // same value into text.
    EXPECT_EQ(AXElementReads::rawStringAttribute(*desktop, other, "AXURL"), std::nullopt);
    EXPECT_EQ(AXElementReads::stringAttribute(*desktop, other, "AXURL"), "file:///tmp/x");
    EXPECT_EQ(AXElementReads::numberAttribute(*desktop, field, "AXWindowNumber"), platform::AXNumber{std::int64_t{7}});
    EXPECT_EQ(AXElementReads::numberAttribute(*desktop, field, "AXValue"), std::nullopt);
    EXPECT_EQ(AXElementReads::copyArray(*desktop, field, "AXLinked"), std::vector<AXElement>{other});
    EXPECT_EQ(AXElementReads::copyArray(*desktop, field, "AXValue"), std::nullopt);
    EXPECT_EQ(AXElementReads::actions(*desktop, field), (std::vector<std::string>{"AXConfirm", "AXShowMenu"}));
    EXPECT_EQ(AXElementReads::absoluteFrame(*desktop, field), platform::makeRect(101, 52, 3, 4));
    EXPECT_EQ(AXElementReads::absoluteFrame(*desktop, elementNamed(*desktop, "broken")), std::nullopt);
    // Nothing is cached: the same read twice asks twice.
    EXPECT_EQ(desktop->callCount(field, platform::simulated::AXCall::copyAttributeValue, "AXValue"), 4u);
}

} // namespace
} // namespace quillonix
