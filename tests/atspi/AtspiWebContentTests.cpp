// How web pages read: the rules that rewrite what Firefox and Chromium say
// about a page, on trees shaped as those browsers send them.
#include <gtest/gtest.h>

#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiWebContent.h"

#include <initializer_list>

namespace quillonix::platform::linux_desktop {
namespace {

const std::string fffc = AtspiWebContent::objectReplacement;

// A tree built object by object: each added object becomes the last child of
// its parent.
class PageTree {
public:
    PageTree() { add("document", "", atspirole::documentWeb, "Form", fffc + fffc); }

    AtspiNode& add(const std::string& path, const std::string& parent, std::uint32_t role, const std::string& name,
                   std::optional<std::string> text = std::nullopt) {
        AtspiNode& node = tree.nodes[path];
        node.path = path;
        node.parent = parent;
        node.role = role;
        node.name = name;
        node.text = std::move(text);
        if (!parent.empty()) tree.nodes[parent].children.push_back(path);
        return node;
    }
    const AtspiNode& operator[](const std::string& path) { return tree.nodes.at(path); }
    std::vector<std::string> children(const std::string& path) { return tree.nodes.at(path).children; }

    AtspiAppTree tree;
};

constexpr std::uint32_t label = 29, entry = 79, staticText = 116, paragraph = 73, heading = 83, panel = 39,
                        comboBox = 11, menu = 33, menuItem = 35, checkBox = 7;

AtspiStates with(std::initializer_list<AtspiState> set) {
    AtspiStates result;
    for (AtspiState state : set) result.bits |= std::uint64_t{1} << static_cast<std::uint32_t>(state);
    return result;
}

TEST(AtspiWebContent, AControlInsideALabelStandsOnItsOwnWithItsName) {
    PageTree page;
    // Firefox: the label names itself and holds the entry behind U+FFFC.
    page.add("ff-label", "document", label, "First name", "First name " + fffc);
    page.add("ff-entry", "ff-label", entry, "First name", "").states = with({AtspiState::editable});
    // Chromium: a nameless label with the text as a child of its own.
    page.add("cr-label", "document", label, "", "Send news " + fffc);
    page.add("cr-text", "cr-label", staticText, "Send news ", "Send news ");
    page.add("cr-box", "cr-label", checkBox, "Send news");
    // A label whose text the control does not carry keeps it.
    page.add("other-label", "document", label, "", "Extra " + fffc);
    page.add("other-text", "other-label", staticText, "Extra", "Extra");
    page.add("other-entry", "other-label", entry, "Surname", "");
    AtspiWebContent::present(page.tree);

    for (const char* path : {"ff-label", "cr-label", "other-label"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(page[path].axRole, "AXGroup");
        EXPECT_EQ(page[path].name, "");
        EXPECT_FALSE(page[path].text);
    }
    EXPECT_EQ(page.children("ff-label"), std::vector<std::string>{"ff-entry"});
    EXPECT_EQ(page.children("cr-label"), std::vector<std::string>{"cr-box"});
    EXPECT_EQ(page.children("other-label"), (std::vector<std::string>{"other-text", "other-entry"}));
    EXPECT_EQ(page["ff-entry"].name, "First name");
    EXPECT_EQ(page["ff-entry"].text, "") << "an entry keeps its own text";
    EXPECT_FALSE(page["ff-entry"].axRole);
}

// AT-SPI calls an option a "list item", which would read as a cell; a
// list's own items keep their reading.
TEST(AtspiWebContent, AnOptionOfAListBoxReadsAsText) {
    constexpr std::uint32_t listBox = 98, listItem = 32, list = 31;
    PageTree page;
    page.add("listbox", "document", listBox, "Fruit");
    page.add("apple", "listbox", listItem, "Apple", "Apple").states = with({AtspiState::selected});
    // Chromium may wrap options in a group; they still say they are selectable.
    page.add("group", "listbox", panel, "");
    page.add("pear", "group", listItem, "Pear", "Pear").states = with({AtspiState::selectable});
    page.add("list", "document", list, "");
    page.add("bullet", "list", listItem, "", "Milk");
    AtspiWebContent::present(page.tree);

    for (const char* option : {"apple", "pear"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(page[option].axRole, "AXStaticText");
        EXPECT_EQ(page[option].roleDescription, "text");
    }
    EXPECT_EQ(AtspiRoles::axRole(listBox, {}).role, "AXList");
    EXPECT_NE(page["bullet"].axRole, "AXStaticText");
}

TEST(AtspiWebContent, EveryTextIsListedOnceAndNeverAsEmbeddedObjects) {
    PageTree page;
    // Chromium repeats a heading's and a fieldset's text in a child.
    page.add("heading", "document", heading, "Sign up", "Sign up");
    page.add("heading-text", "heading", staticText, "Sign up", "Sign up");
    page.add("fieldset", "document", panel, "Plan", fffc);
    page.add("legend", "fieldset", label, "", "Plan");
    page.add("legend-text", "legend", staticText, "Plan", "Plan");
    page.add("free", "fieldset", 44, "Free");
    // Firefox: a paragraph holds its own text; with links in it, U+FFFC.
    page.add("text-only", "document", paragraph, "", "Fill in the form.");
    page.add("with-links", "document", paragraph, "", fffc + " and " + fffc + ".");
    page.add("first-link", "with-links", atspirole::link, "Long page", "Long page");
    page.add("second-link", "with-links", atspirole::link, "Top", "Top");
    page.add("stray", "document", panel, "", " Drag " + fffc + "me ");
    // Chromium: the runs of text around a link are children of their own.
    page.add("cr-links", "document", paragraph, "", "Back to the " + fffc + ".");
    page.add("cr-before", "cr-links", staticText, "Back to the ", "Back to the ");
    page.add("cr-link", "cr-links", atspirole::link, "top of this page", "top of this page");
    page.add("cr-after", "cr-links", staticText, ".", ".");
    // More U+FFFC than objects: the text cannot say which is which.
    page.add("unpaired", "document", paragraph, "", fffc + " or " + fffc);
    page.add("only-link", "unpaired", atspirole::link, "One", "One");
    AtspiWebContent::present(page.tree);

    EXPECT_TRUE(page.children("heading").empty());
    EXPECT_EQ(page.children("fieldset"), std::vector<std::string>{"free"});
    // A container's text is what its children say: not repeated on it.
    EXPECT_FALSE(page["document"].text);
    EXPECT_FALSE(page["fieldset"].text);
    EXPECT_FALSE(page["unpaired"].text);
    // A sentence with links in it reads whole, and the links stay below it.
    EXPECT_EQ(page["with-links"].name, "Long page and Top.");
    EXPECT_FALSE(page["with-links"].text);
    EXPECT_EQ(page.children("with-links"), (std::vector<std::string>{"first-link", "second-link"}));
    EXPECT_EQ(page["cr-links"].name, "Back to the top of this page.");
    EXPECT_FALSE(page["cr-links"].text);
    EXPECT_EQ(page.children("cr-links"), std::vector<std::string>{"cr-link"});
    // A paragraph that is only text reads as a text.
    EXPECT_EQ(page["text-only"].axRole, "AXStaticText");
    EXPECT_EQ(page["text-only"].roleDescription, "text");
    EXPECT_EQ(page["text-only"].text, "Fill in the form.");
    EXPECT_EQ(page["stray"].text, "Drag me");
    // Links and headings keep their own roles.
    EXPECT_FALSE(page["first-link"].axRole);
    EXPECT_FALSE(page["heading"].axRole);
}

TEST(AtspiWebContent, ASelectShowsItsChosenOption) {
    PageTree page;
    page.add("select", "document", comboBox, "Colour", fffc);
    page.add("list", "select", menu, "");
    page.add("red", "list", menuItem, "Red");
    page.add("green", "list", menuItem, "Green").states = with({AtspiState::selected});
    AtspiWebContent::present(page.tree);
    EXPECT_EQ(page["select"].text, "Green");
}

TEST(AtspiWebContent, OutsidePagesOnlyEmbeddedObjectsGo) {
    PageTree page;
    // A label outside any page, with a child: it keeps its role and name,
    // and only U+FFFC goes.
    page.add("dialog-label", "", label, "Name", "Name " + fffc);
    page.add("dialog-entry", "dialog-label", entry, "Name", "");
    page.add("dialog-text", "", label, "Plain", "Plain");
    page.add("toolbar-button", "", 43, "File", fffc);
    AtspiWebContent::present(page.tree);
    EXPECT_EQ(page["dialog-label"].name, "Name");
    EXPECT_FALSE(page["dialog-label"].text) << "its child says what U+FFFC stands for";
    EXPECT_FALSE(page["dialog-label"].axRole);
    EXPECT_EQ(page.children("dialog-label"), std::vector<std::string>{"dialog-entry"});
    EXPECT_EQ(page["dialog-text"].text, "Plain");
    EXPECT_EQ(page["toolbar-button"].text, "");
}

TEST(AtspiWebContent, AChildThatNamesItsAncestorDoesNotLoop) {
    PageTree page;
    page.add("loop", "document", panel, "Loop", "x");
    page.tree.nodes["loop"].children.push_back("document");
    AtspiWebContent::present(page.tree);
    EXPECT_EQ(page["loop"].name, "Loop");
}

TEST(AtspiWebContent, EmbeddedObjectsAreRemovedFromText) {
    EXPECT_EQ(AtspiWebContent::withoutEmbeddedObjects(fffc + fffc), "");
    EXPECT_EQ(AtspiWebContent::withoutEmbeddedObjects("Zo\xC3\xAB " + fffc + "\xC3\x85ngstr\xC3\xB6m"),
              "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m");
    EXPECT_EQ(AtspiWebContent::withoutEmbeddedObjects("  plain  "), "plain");
}

TEST(AtspiWebContent, AHeadingDescribesItselfWithItsLevel) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1", "heading level 1"}, {"6", "heading level 6"}, {"12", "heading level 12"}, {"", std::nullopt},
        {"0", std::nullopt},      {"02", std::nullopt},         {"-1", std::nullopt},        {"2a", std::nullopt},
        {"100", std::nullopt},    {" 2", std::nullopt}};
    for (const auto& [level, description] : cases) {
        EXPECT_EQ(AtspiWebContent::headingDescription(level), description) << '"' << level << '"';
    }
}

TEST(AtspiRoles, BrowserActionsReadAsAXActions) {
    constexpr std::uint32_t pushButton = 43, radioButton = 44, slider = 51;
    struct Case {
        std::string atspi;
        std::uint32_t role;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"doDefault", panel, "AXPress"},          {"showContextMenu", pushButton, "AXShowMenu"},
        {"check", checkBox, "AXPress"},           {"uncheck", checkBox, "AXPress"},
        {"select", radioButton, "AXPress"},       {"select", menuItem, "AXPress"},
        {"switch", 37, "AXPress"},                {"jump", atspirole::link, "AXPress"},
        {"increment", slider, "AXIncrement"},     {"decrement", slider, "AXDecrement"},
        {"clickAncestor", staticText, std::nullopt}, {"", pushButton, std::nullopt},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(AtspiRoles::axAction(row.atspi, row.role), row.expected) << row.atspi << " " << row.role;
    }
}

} // namespace
} // namespace quillonix::platform::linux_desktop
