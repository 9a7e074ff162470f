// Which fields take their text as keystrokes, and which run of their text
// an edit types over.
#include <gtest/gtest.h>

#include "platform/linux/atspi/AtspiKeystrokeEdit.h"
#include "platform/linux/atspi/AtspiRoles.h"

#include <initializer_list>
#include <tuple>

namespace quillonix::platform::linux_desktop {
namespace {

using Splice = AtspiKeystrokeEdit::Splice;

// A splice holds where the run to replace starts, where it ends (exclusive) and the text typed
// there. The run is what is left once the common start and then the common end are set aside: "Ada
// Byron" to "Lady Ada Byron" shares no start and nine characters of end, so "Lady " goes in at 0
// and nothing is replaced.
TEST(AtspiKeystrokeEdit, TypesOverOnlyTheRunThatDiffers) {
    struct Case {
        const char* current;
        const char* wanted;
        bool masked;
        Splice expected;
    };
    // The start is matched first and the end may not reach back into it: for "aa" to "aaa" the
    // start takes both characters, giving {2, 2, "a"}, where matching the end first would give {0,
    // 0, "a"}. In the emoji row x is character 6, but it would be UTF-16 unit 7 or byte 10.
    const Case cases[] = {
        {"", "Ada", false, {0, 0, "Ada"}},
        {"Ada", "Ada", false, {3, 3, ""}},
        {"Ada Lovelace", "Ada", false, {3, 12, ""}},
        {"Ada", "Ada Byron", false, {3, 3, " Byron"}},
        {"Ada Byron", "Lady Ada Byron", false, {0, 0, "Lady "}},
        {"abc", "xyz", false, {0, 3, "xyz"}},
        // A repeated character is kept once, not counted on both sides.
        {"aa", "aaa", false, {2, 2, "a"}},
        {"aaa", "a", false, {1, 3, ""}},
        // Counted in characters, not bytes or UTF-16 units.
        {"Zoë 😀 x", "Zoë 😀 y", false, {6, 7, "y"}},
        {"Ångström", "Ängström", false, {0, 1, "Ä"}},
        // A mask says nothing about the text behind it.
        {"●●●", "●●●x", true, {0, 3, "●●●x"}},
        {"●●", "", true, {0, 2, ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AtspiKeystrokeEdit::splice(c.current, c.wanted, c.masked), c.expected)
            << c.current << " -> " << c.wanted;
    }
}

TEST(AtspiKeystrokeEdit, BrokenBytesInAFieldCountAsOneCharacterEach) {
    // The literals are split after \xFF because a hex escape swallows the hex digits that follow
    // it, and c and d are such digits.
    const Splice edit = AtspiKeystrokeEdit::splice("ab\xFF" "c", "ab\xFF" "d", false);
    EXPECT_EQ(edit, (Splice{3, 4, "d"}));
}

TEST(AtspiKeystrokeEdit, OnlyTextThatKeysEnterWholeIsTyped) {
    // A row is the text, whether the field is multi-line, and the answer. A newline depends on the
    // field; tab, return, escape and delete are refused even where lines are allowed.
    const std::tuple<const char*, bool, bool> cases[] = {
        {"Zoë Ångström 😀", false, true},
        {"two\nlines", true, true},
        {"two\nlines", false, false},
        {"tab\there", true, false},
        {"return\r", true, false},
        {"escape\x1b", true, false},
        {"delete\x7f", true, false},
    };
    for (const auto& [text, multiLine, typeable] : cases) {
        EXPECT_EQ(AtspiKeystrokeEdit::typeable(text, multiLine), typeable) << text << " multi-line " << multiLine;
    }
}

AtspiStates with(std::initializer_list<AtspiState> set) {
    AtspiStates result;
    // A state's number is its bit in a 64-bit set, so the one is widened before the shift; a
    // number above 31 would not fit an int.
    for (AtspiState state : set) result.bits |= std::uint64_t{1} << static_cast<std::uint32_t>(state);
    return result;
}

TEST(AtspiKeystrokeEdit, EditableTextOfPagesAndFieldsWithoutEditableTextTakesKeystrokes) {
    constexpr std::uint32_t entry = 79, panel = 39, frame = atspirole::frame;
    AtspiAppTree tree;
    // Children stay empty here, so the page above a field has to be found by climbing the parent
    // links.
    const auto add = [&](const std::string& path, const std::string& parent, std::uint32_t role,
                         std::uint32_t interfaces, AtspiStates states) {
        AtspiNode& node = tree.nodes[path];
        node.path = path;
        node.parent = parent;
        node.role = role;
        node.interfaces = interfaces;
        node.states = states;
    };
    const std::uint32_t textOnly = atspiinterface::text;
    const std::uint32_t editable = atspiinterface::text | atspiinterface::editableText;
    add("window", "", frame, 0, {});
    add("page", "window", atspirole::documentWeb, editable, {});
    add("section", "page", panel, editable, {});
    add("page-entry", "section", entry, editable, with({AtspiState::editable}));
    add("page-read-only", "section", entry, editable, with({AtspiState::editable, AtspiState::readOnly}));
    add("page-label", "section", panel, editable, {});
    add("toolbar-entry", "window", entry, editable, with({AtspiState::editable}));
    add("bare-entry", "window", entry, textOnly, with({AtspiState::editable}));
    add("no-text", "window", entry, 0, with({AtspiState::editable}));
    // An application that names a child as its own ancestor.
    add("loop-a", "loop-b", entry, editable, with({AtspiState::editable}));
    // Each of the two names the other as its parent, so the climb meets neither a root nor a page;
    // it still has to end, and the answer is false.
    add("loop-b", "loop-a", panel, editable, {});

    const std::pair<const char*, bool> expected[] = {
        {"page-entry", true},     {"page-read-only", false}, {"page-label", false}, {"toolbar-entry", false},
        {"bare-entry", true},     {"no-text", false},        {"loop-a", false},
    };
    for (const auto& [path, keystrokes] : expected) {
        EXPECT_EQ(AtspiKeystrokeEdit::needsKeystrokes(tree, tree.nodes.at(path)), keystrokes) << path;
    }
}

} // namespace
} // namespace quillonix::platform::linux_desktop
