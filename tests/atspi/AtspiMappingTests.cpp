#include <gtest/gtest.h>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiElement.h"
#include "platform/linux/AtspiRoles.h"
#include "platform/linux/AtspiTextOffsets.h"

#include <cstdlib>

namespace quillonix::platform::linux_desktop {
namespace {

AtspiStates states(std::initializer_list<AtspiState> set) {
    AtspiStates result;
    for (AtspiState state : set) result.bits |= std::uint64_t{1} << static_cast<std::uint32_t>(state);
    return result;
}

TEST(AtspiRoles, RolesReadAsTheAXRolesTheLogicKnows) {
    struct Case {
        std::uint32_t role;
        AtspiStates states;
        AXRoleName expected;
        std::string description;
    };
    const std::vector<Case> cases = {
        {43, {}, {"AXButton", ""}, "push button"},
        {62, {}, {"AXCheckBox", ""}, "toggle button"},
        {7, {}, {"AXCheckBox", ""}, "check box"},
        {44, {}, {"AXRadioButton", ""}, "radio button"},
        {79, {}, {"AXTextField", ""}, "entry"},
        {61, {}, {"AXTextField", ""}, "text"},
        {61, states({AtspiState::multiLine}), {"AXTextArea", ""}, "text"},
        {40, {}, {"AXTextField", "AXSecureTextField"}, "password text"},
        {29, {}, {"AXStaticText", ""}, "label"},
        {23, {}, {"AXWindow", "AXStandardWindow"}, "frame"},
        {16, {}, {"AXWindow", "AXDialog"}, "dialog"},
        {75, {}, {"AXApplication", ""}, "application"},
        {37, {}, {"AXTab", ""}, "page tab"},
        {38, {}, {"AXTabGroup", ""}, "page tab list"},
        {95, {}, {"AXWebArea", ""}, "document web"},
        {88, {}, {"AXLink", ""}, "link"},
        {34, {}, {"AXMenuBar", ""}, "menu bar"},
        {33, {}, {"AXMenu", ""}, "menu"},
        {35, {}, {"AXMenuItem", ""}, "menu item"},
        {11, {}, {"AXComboBox", ""}, "combo box"},
        {51, {}, {"AXSlider", ""}, "slider"},
        {52, {}, {"AXTextField", ""}, "spin button"},
        {49, {}, {"AXScrollArea", ""}, "scroll pane"},
        {48, {}, {"AXScrollBar", ""}, "scroll bar"},
        {55, {}, {"AXTable", ""}, "table"},
        {66, {}, {"AXOutline", ""}, "tree table"},
        {31, {}, {"AXList", ""}, "list"},
        {56, {}, {"AXCell", ""}, "table cell"},
        {27, {}, {"AXImage", ""}, "image"},
        {26, {}, {"AXImage", ""}, "icon"},
        {83, {}, {"AXHeading", ""}, "heading"},
        {39, {}, {"AXGroup", ""}, "panel"},
        {20, {}, {"AXGroup", ""}, "filler"},
        {67, {}, {"AXUnknown", ""}, "unknown"},
        {129, {}, {"AXMenuButton", ""}, "push button menu"},
        // A role from a newer AT-SPI than this table.
        {4000, {}, {"AXGroup", ""}, "unknown"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.role);
        EXPECT_EQ(AtspiRoles::axRole(row.role, row.states), row.expected);
        EXPECT_EQ(AtspiRoles::roleDescription(row.role), row.description);
    }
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
