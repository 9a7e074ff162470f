/*
 * Checks the rules that turn accessibility nodes into lines of text: how roles, names, values and
 * actions are worded, which nodes are left out and which hide their children. The rules build on
 * each other: a display name feeds the decisions to elide a node or suppress its children, and the
 * filtered actions decide whether a nameless group is worth a line. Text helpers below them work
 * on whole Unicode characters rather than bytes. The functions are called statically and share no
 * state between cases.
 */
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"

#include <gtest/gtest.h>

// Nodes are written with designated initializers naming only the fields a case
// sets; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using quillonix::core::SnapshotRenderHeuristics;
using quillonix::core::SnapshotRenderingText;
using quillonix::core::SnapshotRenderNode;

namespace {

TEST(SnapshotRenderingHeuristics, SanitizeOnlyReplacesLineBreaks) {
    // A carriage return and a line feed become one space each, so the pair plus the two spaces
    // already there makes four. The tab stays.
    EXPECT_EQ(SnapshotRenderHeuristics::sanitize("a\nb\rc\r\n  d\t"), "a b c    d\t");
    EXPECT_EQ(SnapshotRenderHeuristics::sanitize("caf\xC3\xA9\xE2\x80\xA8"), "caf\xC3\xA9\xE2\x80\xA8");
}

TEST(SnapshotRenderingHeuristics, PrettyActionAndCamelCase) {
    // The AX prefix and each ByPage are dropped, then the words are split and lowercased, so an
    // action made only of those parts ends up empty. A run of capitals is split letter by letter:
    // UI becomes "u i". AXZoomWindow has a phrase of its own.
    const std::pair<const char*, const char*> pretty[] = {
        {"AXZoomWindow", "zoom the window"},
        {"AXScrollLeftByPage", "scroll left"},
        {"AXCancel", "cancel"},
        {"AXShowDefaultUI", "show default u i"},
        {"ScrollDownByPage", "scroll down"},
        {"AXByPageByPage", ""},
        {"AX", ""},
        {"Custom action", "custom action"},
        {"AXOpen\xC3\x89tat", "open \xC3\xA9tat"},
    };
    for (const auto& [action, expected] : pretty) {
        EXPECT_EQ(SnapshotRenderHeuristics::prettyAction(action), expected) << action;
    }
    // Splitting alone keeps the case of the letters; lowercasing is a separate step of
    // prettyAction.
    const std::pair<const char*, const char*> split[] = {
        {"ShowDefaultUI", "Show Default U I"},
        {"already lower", "already lower"},
        {"X", "X"},
        // A combining mark stays with its letter; the circled capital has the
        // Uppercase property without being a cased letter of category Lu.
        {"aE\xCC\x81", "a E\xCC\x81"},
        {"a\xE2\x92\xB6", "a \xE2\x92\xB6"},
    };
    for (const auto& [text, expected] : split) {
        EXPECT_EQ(SnapshotRenderHeuristics::splitCamelCase(text), expected) << text;
    }
}

TEST(SnapshotRenderingHeuristics, MeaningfulActions) {
    using Actions = std::vector<std::string>;
    struct Case { Actions actions; const char* role; Actions expected; };
    // Some actions are dropped for their name alone, others depend on the role: AXCancel and
    // AXPick go for menus and menu items but stay on a button. In a scroll area the sideways
    // actions go when scrolling down is offered, and stay when they are all there is. Order and
    // duplicates are kept.
    const Case cases[] = {
        {{"AXPress", "AXShowDefaultUI", "AXShowAlternateUI", "AXShowMenu", "AXScrollToVisible", "AXConfirm", "AXRaise"},
         "AXButton", {}},
        {{"AXCancel", "AXPick", "AXDelete"}, "AXMenu", {"AXDelete"}},
        {{"AXCancel", "AXPick"}, "AXMenuItem", {}},
        {{"AXCancel", "AXPick"}, "AXButton", {"AXCancel", "AXPick"}},
        {{"AXScrollLeftByPage", "AXScrollRightByPage", "AXScrollDownByPage"}, "AXScrollArea", {"AXScrollDownByPage"}},
        {{"AXScrollLeftByPage", "AXScrollRightByPage"}, "AXScrollArea", {"AXScrollLeftByPage", "AXScrollRightByPage"}},
        {{"AXScrollLeftByPage", "AXScrollUpByPage"}, "AXList", {"AXScrollLeftByPage", "AXScrollUpByPage"}},
        {{"AXIncrement", "AXPress", "AXIncrement"}, "AXSlider", {"AXIncrement", "AXIncrement"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::meaningfulActions(c.actions, c.role), c.expected) << c.role;
    }
}

TEST(SnapshotRenderingHeuristics, RoleTextAndDisplayName) {
    struct Case { SnapshotRenderNode node; std::string roleText; std::optional<std::string> name; };
    // A role description wins over the role's own name unless it is empty: a lone line feed counts
    // as text and becomes a space. Groups are "container" whatever their description says. For
    // names, an empty title is passed over while a blank one is used. A label or value on a link
    // with a URL becomes markdown, a title does not. A row summary replaces the label even when
    // empty, which leaves the row without a name.
    const Case cases[] = {
        {{.role = "AXGroup", .roleDescription = "group", .label = "Toolbar"}, "container", "Toolbar"},
        {{.role = "AXUnknown"}, "container", std::nullopt},
        {{.role = "AXLink", .roleDescription = "Link"}, "link", std::nullopt},
        {{.role = "AXWebArea", .roleDescription = "\n"}, " ", std::nullopt},
        {{.role = "AXWebArea", .roleDescription = ""}, "html content", std::nullopt},
        {{.role = "AXMenuBarItem", .roleDescription = "menu bar item"}, "", std::nullopt},
        {{.role = "AXPopUpButton"}, "pop up button", std::nullopt},
        {{.role = "AXButton", .title = "", .label = "Back"}, "button", "Back"},
        {{.role = "AXButton", .title = "  ", .label = "Back"}, "button", "  "},
        {{.role = "AXLink", .title = "Home", .linkText = "x", .url = "/"}, "link", "Home"},
        {{.role = "AXLink", .label = "Docs", .url = "/d"}, "link", "[Docs](/d)"},
        {{.role = "AXLink", .value = "Docs", .url = "/d\n"}, "link", "[Docs](/d )"},
        {{.role = "AXLink", .label = "", .value = "Docs", .url = "/d"}, "link", std::nullopt},
        {{.role = "AXWebArea", .label = "", .value = "Page"}, "html content", "Page"},
        {{.role = "AXOutlineRow", .label = "L", .rowSummary = ""}, "outline row", std::nullopt},
        {{.role = "AXCell", .label = "L", .rowSummary = "R"}, "cell", "R"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::roleText(c.node), c.roleText) << c.node.role;
        EXPECT_EQ(SnapshotRenderHeuristics::displayName(c.node), c.name) << c.node.role;
    }
}

TEST(SnapshotRenderingHeuristics, FormattedValueSegment) {
    struct Case { const char* roleText; std::optional<std::string> name; std::optional<std::string> value;
                  std::optional<std::string> expected; };
    // A heading hides a value that parses as a signed 64-bit integer, with an optional sign and
    // ASCII digits only. 9223372036854775807 fits and is hidden; one more overflows and is shown
    // as ordinary text. The text-like roles print the value without the "Value:" tag, and their
    // names match case-sensitively. A value equal to the name is dropped, after line breaks have
    // become spaces: "Hi\rthere" matches "Hi there".
    const Case cases[] = {
        {"heading", std::nullopt, "+3", std::nullopt},
        {"heading", std::nullopt, "-12", std::nullopt},
        {"heading", std::nullopt, "3a", ", Value: 3a"},
        {"heading", std::nullopt, "+", ", Value: +"},
        {"heading", std::nullopt, " 3", ", Value:  3"},
        {"heading", std::nullopt, "9223372036854775807", std::nullopt},
        {"heading", std::nullopt, "9223372036854775808", ", Value: 9223372036854775808"},
        {"heading", std::nullopt, "-9223372036854775808", std::nullopt},
        {"heading", std::nullopt, "\xD9\xA3", ", Value: \xD9\xA3"},
        {"button", std::nullopt, "3", ", Value: 3"},
        {"text", std::nullopt, "Hi", " Hi"},
        {"text entry area", std::nullopt, "Hi", " Hi"},
        {"scroll bar", std::nullopt, "0.5", " 0.5"},
        {"value indicator", std::nullopt, "0.5", " 0.5"},
        {"Text", std::nullopt, "Hi", ", Value: Hi"},
        {"text", "Hi", "Hi", std::nullopt},
        {"text", "Hi there", "Hi\rthere", std::nullopt},
        {"text", std::nullopt, "", std::nullopt},
        {"text", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // value_or keeps the failure message from reading an absent value.
        EXPECT_EQ(SnapshotRenderHeuristics::formattedValueSegment(c.roleText, c.name, c.value), c.expected)
            << c.roleText << " / " << c.value.value_or("(absent)");
    }
}

TEST(SnapshotRenderingHeuristics, ShouldElide) {
    struct Case { const char* what; SnapshotRenderNode node; bool elide; };
    // Only groups and unknown roles are elided, and only when they would tell the reader nothing.
    // A name, a trait, a summary that isn't empty or an action that survives the filter keeps
    // them. Inside a web area, two children are enough to keep a group, while one child is not. A
    // group's value doesn't count as a name, so it can't save the node.
    const Case cases[] = {
        {"nameless group", {.role = "AXGroup", .childCount = 5}, true},
        {"nameless unknown", {.role = "AXUnknown"}, true},
        {"web group with two children", {.role = "AXGroup", .childCount = 2, .webAreaDepth = 3}, false},
        {"web group with one child", {.role = "AXGroup", .childCount = 1, .webAreaDepth = 3}, true},
        {"named group", {.role = "AXGroup", .label = "Sidebar"}, false},
        {"group with trait", {.role = "AXGroup", .traits = {"expanded"}}, false},
        {"group with meaningful action", {.role = "AXGroup", .rawActions = {"AXShowMenu", "AXCancel"}}, false},
        {"group with only excluded actions", {.role = "AXGroup", .rawActions = {"AXPress", "AXShowMenu"}}, true},
        {"group with summary", {.role = "AXGroup", .summary = "a b"}, false},
        {"group with empty summary", {.role = "AXGroup", .summary = ""}, true},
        {"group whose value has no name role", {.role = "AXGroup", .value = "v"}, true},
        {"nameless button", {.role = "AXButton"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::shouldElide(c.node), c.elide) << c.what;
    }
}

TEST(SnapshotRenderingHeuristics, ShouldSuppressChildren) {
    struct Case { const char* what; SnapshotRenderNode node; bool suppress; };
    // Children are hidden where the node's own line already carries their text. A button needs a
    // name or a value for that, and a menu bar item needs neither. A link qualifies when its name
    // starts with a bracket: "[Docs](/d)" and the title "[x]" do, plain "Docs" does not. Groups
    // and rows keep their children even when named.
    const Case cases[] = {
        {"titled button", {.role = "AXButton", .title = "OK"}, true},
        {"bare button", {.role = "AXButton"}, false},
        {"button with value", {.role = "AXButton", .value = "on"}, true},
        {"button with a line-feed value", {.role = "AXButton", .value = "\n"}, true},
        {"menu bar item", {.role = "AXMenuBarItem"}, true},
        {"markdown link", {.role = "AXLink", .label = "Docs", .url = "/d"}, true},
        {"named link without url", {.role = "AXLink", .label = "Docs"}, false},
        {"link titled with a bracket", {.role = "AXLink", .title = "[x]"}, true},
        {"named group", {.role = "AXGroup", .label = "Sidebar"}, false},
        {"static text with value", {.role = "AXStaticText", .value = "Hi"}, true},
        {"tab with summary", {.role = "AXTab", .summary = "x y"}, true},
        {"named row", {.role = "AXRow", .rowSummary = "a"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::shouldSuppressChildren(c.node), c.suppress) << c.what;
    }
    // This overload takes the role and a finished name; an empty name counts the same as none.
    EXPECT_TRUE(SnapshotRenderHeuristics::shouldSuppressChildren("AXCheckBox", std::string("Agree")));
    EXPECT_FALSE(SnapshotRenderHeuristics::shouldSuppressChildren("AXCheckBox", std::string("")));
    EXPECT_FALSE(SnapshotRenderHeuristics::shouldSuppressChildren("AXWindow", std::string("Main")));
    EXPECT_TRUE(SnapshotRenderHeuristics::shouldSuppressChildren("AXMenuBarItem", std::nullopt));
}

TEST(SnapshotRenderingHeuristics, SecureTextProbeAndAttributeSupport) {
    // Text-like roles are probed, static text included; the match isn't limited to names with the
    // AX prefix. An empty role is not probed.
    const std::pair<const char*, bool> roles[] = {
        {"AXTextField", true}, {"AXSecureTextField", true}, {"AXSearchField", true}, {"AXComboBox", true},
        {"AXTextArea", true}, {"AXStaticText", true}, {"PasswordBox", true}, {"AXButton", false},
        {"AXCheckBox", false}, {"", false},
    };
    for (const auto& [role, probe] : roles) {
        EXPECT_EQ(SnapshotRenderHeuristics::shouldProbeSecureTextMetadata(role), probe) << role;
    }
    // No set at all means the supported attributes are unknown, and the answer is yes. An empty
    // set is a real answer that nothing is supported.
    EXPECT_TRUE(SnapshotRenderHeuristics::supportsAttribute("AXTitle", std::nullopt));
    EXPECT_TRUE(SnapshotRenderHeuristics::supportsAttribute("AXTitle", std::set<std::string>{"AXRole", "AXTitle"}));
    EXPECT_FALSE(SnapshotRenderHeuristics::supportsAttribute("AXTitle", std::set<std::string>{}));
}

TEST(SnapshotRenderingText, UnicodeOperations) {
    // Full mapping: dotted capital I lowers to i plus a combining dot; final
    // sigma takes its final form.
    EXPECT_EQ(SnapshotRenderingText::lowercased("\xC4\xB0"), "i\xCC\x87");
    EXPECT_EQ(SnapshotRenderingText::lowercased("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");
    EXPECT_EQ(SnapshotRenderingText::lowercased("Tab BAR"), "tab bar");

    // Family emoji (man ZWJ woman ZWJ girl) and e + combining acute are one
    // character each.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string accented = "e\xCC\x81";
    // The carriage return and line feed pair counts as one character, which makes three in all.
    EXPECT_EQ(SnapshotRenderingText::characterCount(family + accented + "\r\n"), 3u);
    // Cutting by characters must not split the emoji sequence or part the accent from its letter,
    // as a cut by bytes or code points could.
    EXPECT_EQ(SnapshotRenderingText::prefixCharacters(family + accented + "z", 2), family + accented);
    EXPECT_EQ(SnapshotRenderingText::prefixCharacters("abc", 0), "");
    // A limit beyond the end returns the whole text.
    EXPECT_EQ(SnapshotRenderingText::prefixCharacters("abc", 5), "abc");
}

TEST(SnapshotRenderingHeuristics, RenderedElementIndex) {
    struct Case { std::string line; std::size_t indent; std::optional<std::int64_t> index; };
    // The indent is skipped first, then leading digits are read up to the first other character:
    // "0012x" after two tabs gives 12. There is no index when no digit follows, when the number
    // overflows 64 bits, or when the line is shorter than the indent, as with one tab and an
    // indent of 3.
    const Case cases[] = {
        {"\t\t42 tab, Value: 0", 2, 42},
        {"\t\tabc", 2, std::nullopt},
        {"7", 0, 7},
        {"\t", 3, std::nullopt},
        {"\t\t99999999999999999999 tab", 2, std::nullopt},
        {"\t\t0012x", 2, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::renderedElementIndex(c.line, c.indent), c.index) << c.line;
    }
}

} // namespace
