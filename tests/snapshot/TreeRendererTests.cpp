/*
 * Builds small simulated windows, renders them with TreeRenderer and compares the text lines, the
 * records kept by index and the reported focus. The cases cover lists cut down to their visible
 * rows, redacted field values, elements that get no line of their own, signatures, and browser tab
 * strips with their inactive tabs left out. A desktop is described completely before it is made,
 * and rendering then reads from it, so the same desktop can be rendered with and without tab
 * compaction.
 */
#include "snapshot/TreeRenderer.h"

#include "SnapshotTestDesktop.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillonix {
namespace {

using platform::simulated::AXCall;
using platform::simulated::element;
using platform::simulated::ElementDescription;
using platform::simulated::ElementReference;
using testing::desktopWithWindow;
using testing::renderWindow;

// Collects the keys in the iteration order of records(). The tests compare them with ascending
// lists, so a gap shows that an element was numbered but its record dropped.
std::vector<int> recordIndexes(const TreeRenderer& renderer) {
    std::vector<int> indexes;
    for (const auto& [index, record] : renderer.records()) {
        indexes.push_back(index);
    }
    return indexes;
}

// Without a usable overlap the walk falls back to the first 20 rows, so a table with a wrong or
// absent frame still shows some content and not all 500 rows.
TEST(TreeRenderer, WalksOnlyTheVisibleRowsOfAList) {
    struct Case { const char* what; std::optional<platform::Rect> tableFrame; int firstRow; };
    const Case cases[] = {
        {"rows 40 to 59 overlap the table", platform::makeRect(0, 0, 800, 400), 40},
        {"no row overlaps", platform::makeRect(900, 0, 100, 400), 0},
        {"the table has no frame", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        ElementDescription table = element("AXTable").description("Messages");
        table.frame = c.tableFrame;
        std::vector<ElementReference> rows;
        for (int i = 0; i < 500; ++i) {
            const std::string id = "row" + std::to_string(i);
            // Rows are 20 high and shifted so that row 40 starts at 0. Row 59 spans 380 to 400 and
            // is the last inside a table 400 high; row 39 ends at 0 and row 60 starts at 400, so
            // both only touch the edge and must not count as overlapping.
            table.child(element("AXRow").named(id).at(0, (i - 40) * 20.0, 800, 20)
                            .child(element("AXStaticText").value("Row " + std::to_string(i))));
            rows.push_back(ElementReference{id});
        }
        // AXRows refers by id to the same elements that are the table's children, so each row is
        // reachable in two ways but must be shown once.
        table.attribute("AXRows", rows);
        auto desktop = desktopWithWindow(element("AXWindow").title("Mail").child(std::move(table)));
        auto rendered = renderWindow(*desktop);

        std::vector<int> shownRows;
        // Matches only lines at depth two, which are the rows themselves. The static text inside a
        // row sits one level deeper and is not counted here.
        const std::regex rowLine("\t\t[0-9]+ row Row ([0-9]+)");
        for (const std::string& line : rendered.renderer->lines()) {
            std::smatch match;
            if (std::regex_match(line, match, rowLine)) {
                shownRows.push_back(std::stoi(match[1]));
            }
        }
        std::vector<int> expected;
        for (int i = c.firstRow; i < c.firstRow + 20; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(shownRows, expected) << c.what;
        // The window and the table take one line each, and each of the 20 rows takes two: its own
        // and that of its text. That makes 42.
        EXPECT_EQ(rendered.renderer->lines().size(), 2u + 20u * 2u) << c.what;
        // Skipping rows that are out of view does not count as truncation.
        EXPECT_FALSE(rendered.renderer->truncated()) << c.what;
    }
}

TEST(TreeRenderer, SecureFieldValueIsNeverReadNorShown) {
    const std::string secret = "hunter2-correct-horse";
    for (bool browser : {false, true}) {
        // Ten siblings in a scroll area make the tab strip check read every
        // child's value too.
        ElementDescription area = element("AXScrollArea").description("Sign in");
        // Both fields have the plain AXTextField role, so the redaction cannot depend on the role
        // alone.
        area.child(element("AXTextField").named("password").title("Password").value(secret));
        area.child(element("AXTextField").named("code").attribute("AXPlaceholderValue", "One-time code").value(secret));
        for (int i = 0; i < 9; ++i) {
            area.child(element("AXStaticText").value("Hint " + std::to_string(i)));
        }
        auto desktop = desktopWithWindow(element("AXWindow").title("Login").child(std::move(area)));
        // Counting restarts here so that the zero checked below covers just the reads made for
        // this rendering.
        desktop->resetCallCounts();
        auto rendered = renderWindow(*desktop, browser);

        EXPECT_EQ(rendered.text.find(secret), std::string::npos) << rendered.text;
        EXPECT_EQ(rendered.renderer->lines()[2], "\t\t2 text field (settable) Password, Value: [redacted]");
        EXPECT_EQ(rendered.renderer->lines()[3], "\t\t3 text field (settable), Value: [redacted], Placeholder: One-time code");
        for (const auto& [index, record] : rendered.renderer->records()) {
            EXPECT_EQ(record->signature.find(secret), std::string::npos);
        }
        // Hiding the value in the output is not enough: AXValue must not even be requested from
        // these two elements.
        for (const char* id : {"password", "code"}) {
            EXPECT_EQ(desktop->callCount(*desktop->element(id), AXCall::copyAttributeValue, "AXValue"), 0u) << id;
        }
    }
}

// The nameless group gets neither a line nor an index, so the button inside it becomes element 1
// directly under the window. When the group itself has the focus, no line can stand for it, and
// both focus results stay empty instead of pointing at a parent or child.
TEST(TreeRenderer, ReportsTheFocusedElementOnlyWhenItHasALine) {
    auto focusedButton = desktopWithWindow(
        element("AXWindow").title("Editor")
            .child(element("AXGroup").child(element("AXButton").named("run").title("Run").action("AXPress"))),
        "run");
    auto rendered = renderWindow(*focusedButton);
    EXPECT_EQ(rendered.renderer->focusedElementId(), 1);
    EXPECT_EQ(rendered.renderer->focusedSummary(), "1 button Run");

    auto focusedElided = desktopWithWindow(
        element("AXWindow").title("Editor").child(element("AXGroup").named("pane").child(element("AXButton").title("Run"))),
        "pane");
    rendered = renderWindow(*focusedElided);
    EXPECT_EQ(rendered.text, "0 window Editor\n\t1 button Run\n");
    EXPECT_EQ(rendered.renderer->focusedElementId(), std::nullopt);
    EXPECT_EQ(rendered.renderer->focusedSummary(), std::nullopt);
}

TEST(TreeRenderer, RecordsFramesActionsAndSignatures) {
    auto desktop = desktopWithWindow(
        element("AXWindow").title("Form")
            .child(element("AXButton").named("a").title("Save").value("1").at(10, 20, 30, 40)
                       .action("AXPress").action("AXShowMenu").action("AXIncrement").action("AXDecrement"))
            .child(element("AXButton").named("b").title("Save").value("2").attribute("AXSelected", true)
                       .action("AXIncrement").action("AXDecrement"))
            .child(element("AXButton").named("c").title("Save").description("Save a copy")
                       .action("AXIncrement").action("AXDecrement")));
    auto rendered = renderWindow(*desktop);
    const auto& records = rendered.renderer->records();
    ASSERT_EQ(recordIndexes(*rendered.renderer), (std::vector<int>{0, 1, 2, 3}));

    const ElementRecord& a = *records.at(1);
    EXPECT_EQ(a.element, *desktop->element("a"));
    EXPECT_EQ(readLocalFrame(*desktop, a, testing::testWindowBounds.origin), platform::makeRect(10, 20, 30, 40));
    EXPECT_EQ(a.actions, (std::vector<std::string>{"AXPress", "AXShowMenu", "AXIncrement", "AXDecrement"}));
    // Fields are separated by the 0x1F character, and empty ones keep their place. The literal is
    // split before AXIncrement because the A would otherwise be read as another digit of the hex
    // escape. AXPress and AXShowMenu are in the actions but not in the signature.
    EXPECT_EQ(a.signature, "AXButton\x1F\x1FSave\x1F\x1F\x1F\x1F" "AXIncrement,AXDecrement");
    // Button b differs from a in value, selection, frame and the two actions left out of the
    // signature, and still gets the same one. A signature alone therefore does not tell two
    // elements apart.
    EXPECT_EQ(records.at(2)->signature, a.signature);
    // Button b was described without a frame, which reads as no value and not as an empty
    // rectangle.
    EXPECT_EQ(readLocalFrame(*desktop, *records.at(2), testing::testWindowBounds.origin), std::nullopt);
    // The description is part of the signature, so c differs although its role and title match.
    EXPECT_NE(records.at(3)->signature, a.signature);
}

// A tab here is a radio button that only its role description marks as a tab.
ElementDescription tab(const std::string& title) {
    ElementDescription described = element("AXRadioButton").attribute("AXRoleDescription", "tab");
    if (!title.empty()) {
        described.title(title);
    }
    return described;
}

// Of the 12 tabs only the one with value 1 stays, along with the strip's other children, and the
// note about the 11 others comes last. The indexes run from 0 to 4 without a gap, so the omitted
// tabs never took a number.
TEST(TreeRenderer, CompactsATabStripFromTheChildrenNodes) {
    ElementDescription strip = element("AXGroup").title("Tab Bar");
    for (int i = 0; i < 12; ++i) {
        if (i == 3) {
            strip.child(element("AXButton").title("New Tab"));
        }
        ElementDescription t = tab("Tab " + std::to_string(i));
        if (i == 7) {
            t.value(platform::simulated::number(1));
        }
        strip.child(std::move(t));
    }
    strip.child(element("AXGroup").description("Pinned"));
    auto desktop = desktopWithWindow(element("AXWindow").title("Browser").child(std::move(strip)));

    auto rendered = renderWindow(*desktop, true);
    EXPECT_EQ(rendered.text,
              "0 window Browser\n"
              "\t1 container Tab Bar\n"
              "\t\t2 button New Tab\n"
              "\t\t3 tab Tab 7, Value: 1\n"
              "\t\t4 container Pinned\n"
              "\t\t... 11 inactive browser tabs omitted\n");
    EXPECT_EQ(recordIndexes(*rendered.renderer), (std::vector<int>{0, 1, 2, 3, 4}));

    rendered = renderWindow(*desktop, false);
    // Window, strip, 12 tabs, New Tab and Pinned make 16 lines.
    EXPECT_EQ(rendered.renderer->lines().size(), 16u);
    EXPECT_EQ(rendered.text.find("omitted"), std::string::npos);
}

TEST(TreeRenderer, CompactsRenderedTabLinesOfAScrollArea) {
    // Each tab sits in a nameless wrapper, so the node check sees no tabs and
    // the tabs' lines are lifted to the wrappers' depth.
    ElementDescription area = element("AXScrollArea");
    for (int i = 0; i < 15; ++i) {
        ElementDescription t = element("AXTab").named("tab" + std::to_string(i));
        if (i == 0) {
            t.title("Inbox").attribute("AXSelected", true);
        }
        area.child(element("AXGroup").child(std::move(t)));
    }
    area.child(element("AXGroup").description("Folder").child(element("AXTab")));
    auto desktop = desktopWithWindow(element("AXWindow").title("Browser").child(std::move(area)), "tab3");

    auto rendered = renderWindow(*desktop, true);
    // The tabs were numbered before their lines were removed: Inbox is 2, the 14 omitted ones were
    // 3 to 16, and Folder keeps 17. The tab inside Folder is one level deeper and is not part of
    // the strip, so it stays although it is not selected.
    EXPECT_EQ(rendered.text,
              "0 window Browser\n"
              "\t1 scroll area\n"
              "\t\t... 14 inactive browser tabs omitted\n"
              "\t\t2 tab (selected) Inbox\n"
              "\t\t17 container Folder\n"
              "\t\t\t18 tab\n");
    EXPECT_EQ(recordIndexes(*rendered.renderer), (std::vector<int>{0, 1, 2, 17, 18}));
    // The focus is on tab3, whose line was removed, so no focused element may be reported. Without
    // compaction the same tab is element 5.
    EXPECT_EQ(rendered.renderer->focusedElementId(), std::nullopt);
    EXPECT_EQ(rendered.renderer->focusedSummary(), std::nullopt);

    rendered = renderWindow(*desktop, false);
    EXPECT_EQ(rendered.renderer->focusedElementId(), 5);
    EXPECT_EQ(rendered.renderer->lines().size(), 19u);
}

// The fifth tab has index 6, after the window, the scroll area and four tabs. It keeps that number
// when the nine tabs with value 0 are left out.
TEST(TreeRenderer, ARenderedValueOfTwelveCountsAsSelected) {
    ElementDescription area = element("AXScrollArea");
    for (int i = 0; i < 10; ++i) {
        ElementDescription t = element("AXTab");
        t.value(i == 4 ? "12" : "0");
        area.child(std::move(t));
    }
    auto desktop = desktopWithWindow(element("AXWindow").title("Browser").child(std::move(area)));

    auto rendered = renderWindow(*desktop, true);
    EXPECT_EQ(rendered.text,
              "0 window Browser\n"
              "\t1 scroll area\n"
              "\t\t... 9 inactive browser tabs omitted\n"
              "\t\t6 tab, Value: 12\n");
}

} // namespace
} // namespace quillonix
