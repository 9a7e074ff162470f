#include <gtest/gtest.h>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiTextOffsets.h"

#include <cstdlib>

namespace quillonix::platform::linux_desktop {
namespace {

AtspiStates states(std::initializer_list<AtspiState> set) {
    AtspiStates result;
    for (AtspiState state : set) result.bits |= std::uint64_t{1} << static_cast<std::uint32_t>(state);
    return result;
}

TEST(AtspiRoles, RolesReadAsTheAXRolesAndTheirDescriptions) {
    struct Case {
        std::uint32_t role;
        AtspiStates states;
        AXRoleName expected;
        std::string description;
    };
    const std::vector<Case> cases = {
        {43, {}, {"AXButton", ""}, "button"},
        {62, {}, {"AXCheckBox", "AXToggle"}, "toggle button"},
        {7, {}, {"AXCheckBox", ""}, "check box"},
        {44, {}, {"AXRadioButton", ""}, "radio button"},
        // GTK's entries are "text", Firefox's "entry": one field.
        {79, {}, {"AXTextField", ""}, "text field"},
        {61, {}, {"AXTextField", ""}, "text field"},
        {61, states({AtspiState::multiLine}), {"AXTextArea", ""}, "text entry area"},
        {79, states({AtspiState::multiLine}), {"AXTextArea", ""}, "text entry area"},
        {52, {}, {"AXTextField", ""}, "text field"},
        {40, {}, {"AXTextField", "AXSecureTextField"}, "secure text field"},
        {29, {}, {"AXStaticText", ""}, "text"},
        {23, {}, {"AXWindow", "AXStandardWindow"}, "standard window"},
        {69, {}, {"AXWindow", "AXStandardWindow"}, "standard window"},
        {16, {}, {"AXWindow", "AXDialog"}, "dialog"},
        {2, {}, {"AXWindow", "AXDialog"}, "dialog"},
        {75, {}, {"AXApplication", ""}, "application"},
        {37, {}, {"AXTab", ""}, "tab"},
        {38, {}, {"AXTabGroup", ""}, "tab group"},
        {95, {}, {"AXWebArea", ""}, "HTML content"},
        {88, {}, {"AXLink", ""}, "link"},
        {34, {}, {"AXMenuBar", ""}, "menu bar"},
        {33, {}, {"AXMenu", ""}, "menu"},
        {35, {}, {"AXMenuItem", ""}, "menu item"},
        {8, {}, {"AXMenuItem", ""}, "menu item"},
        {45, {}, {"AXMenuItem", ""}, "menu item"},
        {11, {}, {"AXComboBox", ""}, "combo box"},
        {51, {}, {"AXSlider", ""}, "slider"},
        {49, {}, {"AXScrollArea", ""}, "scroll area"},
        {48, {}, {"AXScrollBar", ""}, "scroll bar"},
        {55, {}, {"AXTable", ""}, "table"},
        {66, {}, {"AXOutline", ""}, "outline"},
        {91, {}, {"AXOutlineRow", ""}, "outline row"},
        {31, {}, {"AXList", ""}, "list"},
        {56, {}, {"AXCell", ""}, "cell"},
        {27, {}, {"AXImage", ""}, "image"},
        {26, {}, {"AXImage", ""}, "image"},
        {83, {}, {"AXHeading", ""}, "heading"},
        {63, {}, {"AXToolbar", ""}, "toolbar"},
        {42, {}, {"AXProgressIndicator", ""}, "progress indicator"},
        {129, {}, {"AXMenuButton", ""}, "menu button"},
        // A calendar is a control, never a group to leave out.
        {5, {}, {"AXDateField", ""}, "calendar"},
        // Containers that only hold others are groups.
        {39, {}, {"AXGroup", ""}, "group"},
        {20, {}, {"AXGroup", ""}, "group"},
        {85, {}, {"AXGroup", ""}, "group"},
        // A group with a meaning the AX roles have no word for keeps its own.
        {73, {}, {"AXGroup", ""}, "paragraph"},
        {101, {}, {"AXGroup", ""}, "notification"},
        {67, {}, {"AXUnknown", ""}, "unknown"},
        // A role from a newer AT-SPI than this table.
        {4000, {}, {"AXGroup", ""}, "group"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.role);
        const AXRoleName role = AtspiRoles::axRole(row.role, row.states);
        EXPECT_EQ(role, row.expected);
        EXPECT_EQ(AtspiRoles::roleDescription(row.role, role), row.description);
    }
}

TEST(AtspiRoles, AnObjectShownAsAnotherRoleIsDescribedAsThatRole) {
    constexpr std::uint32_t label = 29, panel = 39, paragraph = 73;
    struct Case {
        std::uint32_t role;
        AXRoleName shown;
        std::string description;
    };
    const std::vector<Case> cases = {
        // A web label that only wraps its control is a plain group.
        {label, {"AXGroup", ""}, "group"},
        // A paragraph or a panel holding only text is text.
        {paragraph, {"AXStaticText", ""}, "text"},
        {panel, {"AXStaticText", ""}, "text"},
        // An AX role this table lacks falls back to the toolkit's word.
        {paragraph, {"AXNewRole", ""}, "paragraph"},
        {4000, {"AXNewRole", ""}, "unknown"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(AtspiRoles::roleDescription(row.role, row.shown), row.description) << row.shown.role;
    }
    EXPECT_EQ(AtspiRoles::axRoleDescription({"AXTextField", "AXSearchField"}), "search text field");
    EXPECT_EQ(AtspiRoles::axRoleDescription({"AXNewRole", ""}), "");
}

TEST(AtspiRoles, ActionsReadAsAXActions) {
    constexpr std::uint32_t pushButton = 43, entry = 79;
    struct Case {
        std::string atspi;
        std::uint32_t role;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"click", pushButton, "AXPress"},       {"Click", pushButton, "AXPress"},
        {"press", pushButton, "AXPress"},       {"activate", pushButton, "AXPress"},
        {"toggle", atspirole::checkBox, "AXPress"}, {"open", pushButton, "AXOpen"},
        {"menu", pushButton, "AXShowMenu"},     {"release", pushButton, std::nullopt},
        {"customise", pushButton, "customise"},
        // Activating a field submits it; a click must focus it instead.
        {"activate", entry, "activate"},        {"activate", atspirole::passwordText, "activate"},
        {"activate", atspirole::spinButton, "activate"},
        // Key bindings given where the name belongs are no actions.
        {"<Control>s", pushButton, std::nullopt}, {"Ctrl+S", pushButton, std::nullopt},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(AtspiRoles::axAction(row.atspi, row.role), row.expected) << row.atspi << " " << row.role;
    }
}

TEST(AtspiRoles, StatesComeFromBothWords) {
    const AtspiStates set = AtspiStates::fromWords(1U << 24, 1U << (41 - 32));
    EXPECT_TRUE(set.has(AtspiState::sensitive));
    EXPECT_TRUE(set.has(AtspiState::checkable));
    EXPECT_FALSE(set.has(AtspiState::focused));
    EXPECT_FALSE(set.has(AtspiState::readOnly));
}

TEST(AtspiTextOffsets, CharactersAndUtf16UnitsConvertBothWays) {
    // "a", "é" (two bytes, one unit), "🌍" (four bytes, two units), "b".
    const std::string text = "a\xC3\xA9\xF0\x9F\x8C\x8D" "b";
    struct Case {
        std::int64_t characters;
        std::int64_t units;
    };
    for (const Case row : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 5}}) {
        EXPECT_EQ(AtspiTextOffsets::utf16FromCharacters(text, row.characters), row.units) << row.characters;
        EXPECT_EQ(AtspiTextOffsets::charactersFromUtf16(text, row.units), row.characters) << row.units;
    }
    // Past the end clamps; inside a surrogate pair rounds up to the whole character.
    EXPECT_EQ(AtspiTextOffsets::utf16FromCharacters(text, 99), 5);
    EXPECT_EQ(AtspiTextOffsets::charactersFromUtf16(text, 99), 4);
    EXPECT_EQ(AtspiTextOffsets::charactersFromUtf16(text, 3), 3);
    // A stray continuation byte or a cut sequence counts as one character.
    EXPECT_EQ(AtspiTextOffsets::utf16FromCharacters("\x80\xF0\x9F", 3), 3);
}

TEST(AtspiElement, EqualityAndHashFollowBusAndPath) {
    const AXElement a(std::make_shared<AtspiElement>(AtspiElement::object(":1.5", "/org/a11y/atspi/accessible/7")));
    const AXElement same(std::make_shared<AtspiElement>(AtspiElement::object(":1.5", "/org/a11y/atspi/accessible/7")));
    const AXElement otherPath(
        std::make_shared<AtspiElement>(AtspiElement::object(":1.5", "/org/a11y/atspi/accessible/8")));
    const AXElement otherBus(std::make_shared<AtspiElement>(AtspiElement::object(":1.6", "/org/a11y/atspi/accessible/7")));
    const AXElement absent(std::make_shared<AtspiElement>(AtspiElement::absentApplication(42)));
    EXPECT_EQ(a, same);
    EXPECT_EQ(a.hash(), same.hash());
    EXPECT_FALSE(a == otherPath);
    EXPECT_FALSE(a == otherBus);
    EXPECT_FALSE(a == absent);
    EXPECT_EQ(absent, AXElement(std::make_shared<AtspiElement>(AtspiElement::absentApplication(42))));
    EXPECT_FALSE(absent == AXElement(std::make_shared<AtspiElement>(AtspiElement::absentApplication(43))));
    EXPECT_FALSE(AXElement(std::make_shared<AtspiElement>(AtspiElement::systemWide())) == absent);
}

TEST(AtspiAccessibility, ACopyOutlivesItsOwnReadTime) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds readTime;
        std::chrono::milliseconds keptAfterRead;
    };
    // A slow read must stay usable for longer than the read took: the
    // logic reads attribute after attribute, and a copy that expired before
    // the next one would be read again for every attribute.
    const Case cases[] = {{10ms, 250ms}, {250ms, 250ms}, {420ms, 420ms}, {900ms, 900ms}};
    for (const Case& expected : cases) {
        AtspiAppTree tree;
        tree.takenAt = std::chrono::steady_clock::time_point{} + 1h;
        tree.readTime = expected.readTime;
        EXPECT_EQ(AtspiAccessibility::keptUntil(tree) - (tree.takenAt + tree.readTime),
                  std::chrono::steady_clock::duration(expected.keptAfterRead))
            << expected.readTime.count() << " ms";
    }
}

TEST(AtspiAccessibility, NoBusMeansNoBackend) {
    // A bus address that names nothing: the platform selection falls back.
    ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quillonix-no-bus", 1);
    EXPECT_EQ(AtspiAccessibility::connect(nullptr), nullptr);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
}

} // namespace
} // namespace quillonix::platform::linux_desktop
