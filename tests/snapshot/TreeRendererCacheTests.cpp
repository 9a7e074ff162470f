/*
 * Counts the platform calls that rendering one window costs, on a simulated desktop that records
 * accessibility calls by element and attribute. The described tree mixes a tab strip, a table,
 * links, text fields, a button with a short attribute list and a check box whose list cannot be
 * read. Ids go into the description before it is moved into the desktop, since the counts are
 * looked up by id after the render. The counters are cleared in between, and the sum over the
 * elements is compared with the desktop's total, so a read outside the listed attributes would
 * show up as a difference.
 */
#include "snapshot/TreeRenderer.h"

#include "SnapshotTestDesktop.h"

#include <gtest/gtest.h>

namespace quillonix {
namespace {

using platform::simulated::AXCall;
using platform::simulated::element;
using platform::simulated::ElementDescription;
using platform::simulated::ElementReference;
using testing::desktopWithWindow;
using testing::renderWindow;

// Every attribute the reader and the renderer ever ask for.
const char* const readAttributes[] = {
    "AXRole", "AXChildren", "AXRows", "AXValue", "AXPlaceholderValue", "AXPlaceholder", "AXRoleDescription",
    "AXTitle", "AXDescription", "AXURL", "AXPosition", "AXSize", "AXSelected", "AXExpanded", "AXEnabled", "AXSubrole",
};

// Walks parent before child and collects the ids. A reference is skipped because it stands for an
// element described elsewhere, which gets its own visit. A generated id takes the count so far as
// its number: the window becomes "e0", the tab group "e1" and the first tab "e2". Elements that
// already have a name still use up a number.
void nameEveryElement(ElementDescription& described, std::vector<std::string>& ids) {
    if (!described.referenceTo.empty()) {
        return;
    }
    if (described.id.empty()) {
        described.id = "e" + std::to_string(ids.size());
    }
    ids.push_back(described.id);
    for (ElementDescription& child : described.children) {
        nameEveryElement(child, ids);
    }
}

TEST(TreeRendererCache, AsksThePlatformAtMostOncePerAttributeAndNeverForUnadvertisedOnes) {
    ElementDescription tabs = element("AXGroup").description("Tab Bar");
    for (int i = 0; i < 11; ++i) {
        ElementDescription t = element("AXTab").title("Tab " + std::to_string(i));
        // One tab of the eleven is selected, which leaves the 10 inactive ones that the omission
        // line must report.
        if (i == 2) {
            t.attribute("AXSelected", true);
        }
        tabs.child(std::move(t));
    }
    ElementDescription table = element("AXTable").at(0, 0, 400, 100);
    std::vector<ElementReference> rows;
    for (int i = 0; i < 3; ++i) {
        const std::string id = "row" + std::to_string(i);
        // The rows lie at y 0, 20 and 40, inside the table's height of 100, so all three are
        // visible and get walked.
        table.child(element("AXRow").named(id).at(0, i * 20.0, 400, 20)
                        .child(element("AXCell").child(element("AXStaticText").value("Cell " + std::to_string(i))))
                        .child(element("AXLink").title("Open").attribute("AXURL", platform::simulated::url("/r"))));
        rows.push_back(ElementReference{id});
    }
    // The same rows are reachable as children and through AXRows, and both ways must share one set
    // of reads.
    table.attribute("AXRows", rows);

    ElementDescription hidden = element("AXButton").named("hidden").title("Hidden title").description("Shown");
    // The title exists but is not advertised, so asking for it would be a wasted call. The line
    // must be built from the description alone.
    hidden.advertisedNames = std::vector<std::string>{"AXRole", "AXDescription"};
    ElementDescription nameless = element("AXCheckBox").named("nameless").title("Agree").value(true);
    nameless.attributeNamesStatus = platform::axstatus::cannotComplete;

    ElementDescription window =
        element("AXWindow").title("Everything")
            .child(std::move(tabs))
            .child(std::move(table))
            .child(element("AXGroup").child(element("AXStaticText").value("Total")).child(element("AXStaticText").value("3 items")))
            .child(element("AXLink").attribute("AXURL", platform::simulated::url("/docs"))
                       .child(element("AXGroup").child(element("AXStaticText").value("Docs"))))
            .child(element("AXTextField").title("Name").value("Ada").attribute("AXPlaceholder", "Your name"))
            .child(element("AXTextField").title("Password").value("secret"))
            .child(std::move(hidden))
            .child(std::move(nameless));
    // Naming has to come before the move, as the ids must be part of the description the desktop
    // is made from.
    std::vector<std::string> ids;
    nameEveryElement(window, ids);
    auto desktop = desktopWithWindow(std::move(window));
    desktop->resetCallCounts();

    auto rendered = renderWindow(*desktop, true);
    // These texts prove that tab compaction, row labels, merged text and link labels really ran.
    // Without them, low call counts could simply mean that little was rendered.
    ASSERT_NE(rendered.text.find("... 10 inactive browser tabs omitted"), std::string::npos) << rendered.text;
    ASSERT_NE(rendered.text.find("row Cell 1"), std::string::npos) << rendered.text;
    ASSERT_NE(rendered.text.find("container, Text: Total 3 items"), std::string::npos) << rendered.text;
    ASSERT_NE(rendered.text.find("link [Docs](/docs)"), std::string::npos) << rendered.text;

    std::size_t attributeCalls = 0;
    for (const std::string& id : ids) {
        const platform::AXElement handle = *desktop->element(id);
        for (const char* attribute : readAttributes) {
            const std::size_t calls = desktop->callCount(handle, AXCall::copyAttributeValue, attribute);
            EXPECT_LE(calls, 1u) << id << " " << attribute;
            attributeCalls += calls;
        }
        EXPECT_LE(desktop->callCount(handle, AXCall::copyAttributeNames), 1u) << id;
        EXPECT_LE(desktop->callCount(handle, AXCall::copyActionNames), 1u) << id;
        EXPECT_LE(desktop->callCount(handle, AXCall::isAttributeSettable, "AXValue"), 1u) << id;
    }
    // Nothing else was read: the application's focused element is the one
    // read outside the walk.
    EXPECT_EQ(desktop->callCount(AXCall::copyAttributeValue), attributeCalls + 1);

    const platform::AXElement hiddenElement = *desktop->element("hidden");
    EXPECT_EQ(desktop->callCount(hiddenElement, AXCall::copyAttributeValue, "AXTitle"), 0u);
    EXPECT_NE(rendered.text.find("button Shown\n"), std::string::npos) << rendered.text;

    // Without a list of names every attribute is asked directly, and the list
    // is not asked for again.
    const platform::AXElement namelessElement = *desktop->element("nameless");
    EXPECT_EQ(desktop->callCount(namelessElement, AXCall::copyAttributeNames), 1u);
    EXPECT_EQ(desktop->callCount(namelessElement, AXCall::copyAttributeValue, "AXTitle"), 1u);
    EXPECT_NE(rendered.text.find("check box Agree, Value: 1"), std::string::npos) << rendered.text;

    // Reading again through the same pass's reader costs nothing.
    const std::size_t before = desktop->totalCallCount();
    AXSnapshotReader& reader = rendered.renderer->reader();
    EXPECT_EQ(reader.stringAttribute(namelessElement, "AXTitle"), "Agree");
    EXPECT_EQ(reader.stringAttribute(hiddenElement, "AXTitle"), std::nullopt);
    // Both sides come from the reader, so this checks that a repeated answer is stable, not what
    // the traits are. The total call count below then shows that neither needed the platform.
    EXPECT_EQ(reader.traitsFor(namelessElement, "AXCheckBox"), reader.traitsFor(namelessElement, "AXCheckBox"));
    EXPECT_EQ(desktop->totalCallCount(), before);
}

} // namespace
} // namespace quillonix
