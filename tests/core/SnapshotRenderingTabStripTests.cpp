/*
 * Checks how long browser tab strips are shortened in a snapshot. One test settles which
 * containers count as tab strips, the next which children of such a strip are kept and how many
 * are left out, and the last which already rendered lines are recognised as tabs. The helpers
 * build strips of plain tabs with chosen positions selected, and the tests then swap in or add odd
 * children.
 */
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"

#include <gtest/gtest.h>

// Nodes are written with designated initializers naming only the fields a case
// sets; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using quillonix::core::SnapshotRenderHeuristics;
using quillonix::core::SnapshotRenderNode;
using quillonix::core::SnapshotTabStripCompaction;

namespace {

// The tab is a radio button whose role description is "tab", and selection is carried by the trait
// alone. The value of "1" that also marks a selected tab is tried separately in byValue.
SnapshotRenderNode tab(bool selected = false) {
    SnapshotRenderNode node{.role = "AXRadioButton", .roleDescription = "tab"};
    if (selected) {
        node.traits = {"selected"};
    }
    return node;
}

// Positions in selected count from zero; a position at or beyond count has no effect.
std::vector<SnapshotRenderNode> tabs(int count, std::set<int> selected) {
    std::vector<SnapshotRenderNode> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(tab(selected.count(i) > 0));
    }
    return result;
}

const SnapshotRenderNode tabBar{.role = "AXGroup", .roleDescription = "Tab Bar"};

TEST(SnapshotRenderingTabStrip, RecognisesTabStripContainers) {
    // The rows mark the limits of the match. Letter case is ignored and a line feed counts as a
    // space, but a trailing space is not trimmed away. A "scroll area" description is enough for a
    // list and not for a group.
    const std::pair<SnapshotRenderNode, bool> cases[] = {
        {{.role = "AXScrollArea"}, true},
        {{.role = "AXList", .roleDescription = "Scroll Area"}, true},
        {{.role = "AXGroup", .roleDescription = "scroll area"}, false},
        {{.role = "AXGroup", .roleDescription = "tab bar"}, true},
        {{.role = "AXGroup", .title = "Tab Bar"}, true},
        {{.role = "AXGroup", .label = "TAB BAR"}, true},
        {{.role = "AXGroup", .label = "tab\nbar"}, true},
        {{.role = "AXGroup", .label = "tab bar "}, false},
        {{.role = "AXTabGroup", .title = "Tabs"}, false},
        {{.role = "AXGroup"}, false},
    };
    for (const auto& [node, expected] : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::isBrowserTabStripContainer(node), expected)
            << node.role << " " << node.title.value_or("") << node.label.value_or("");
    }
}

TEST(SnapshotRenderingTabStrip, CompactsOnlyLargePartlySelectedStrips) {
    // An expected nullopt means that the strip is not compacted.
    struct Case { const char* what; std::vector<SnapshotRenderNode> children; std::optional<SnapshotTabStripCompaction> expected; };
    std::vector<SnapshotRenderNode> mixed = tabs(12, {5});
    // Inserting the button at 3 moves the selected tab from 5 to 6, and the group added last lands
    // at 13. Both are kept because they are not tabs, so 3, 6 and 13 remain and the 11 unselected
    // tabs are omitted.
    mixed.insert(mixed.begin() + 3, SnapshotRenderNode{.role = "AXButton", .title = "New Tab"});
    mixed.push_back(SnapshotRenderNode{.role = "AXGroup"});
    std::vector<SnapshotRenderNode> byValue = tabs(10, {});
    // Ten tabs are the smallest strip compacted here, against nine shown whole. The AXTab with
    // value "12" is among the nine omitted, which shows that AXTab counts as a tab and that the
    // value must equal "1".
    byValue[9] = SnapshotRenderNode{.role = "AXTab", .value = "1"};
    byValue[2] = SnapshotRenderNode{.role = "AXTab", .value = "12"};
    const Case cases[] = {
        {"nine tabs are shown whole", tabs(9, {0}), std::nullopt},
        {"twelve tabs, one selected, two other children", mixed,
         SnapshotTabStripCompaction{.retainedIndexes = {3, 6, 13}, .omittedCount = 11}},
        {"none selected", tabs(12, {}), std::nullopt},
        {"all selected", tabs(12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), std::nullopt},
        {"selected by value 1 only, not 12", byValue, SnapshotTabStripCompaction{.retainedIndexes = {9}, .omittedCount = 9}},
        {"no tabs at all", std::vector<SnapshotRenderNode>(12, SnapshotRenderNode{.role = "AXButton"}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::tabStripCompaction(tabBar, c.children), c.expected) << c.what;
    }
    // The same children that were compacted above stay whole under a plain group, so the container
    // is checked too.
    EXPECT_EQ(SnapshotRenderHeuristics::tabStripCompaction(SnapshotRenderNode{.role = "AXGroup"}, mixed), std::nullopt);
}

TEST(SnapshotRenderingTabStrip, RecognisesRenderedTabLines) {
    // A match needs the number, one space and "tab", followed by the end of the line, a comma, or
    // a space and an opening parenthesis. A bare name after "tab" is not enough.
    const std::pair<const char*, bool> cases[] = {
        {"12 tab", true},
        {"12 tab (selected) Inbox", true},
        {"3 tab, Value: 0", true},
        {"3 tab Inbox", false},
        {"3 table", false},
        {"3 tab(", false},
        {"tab", false},
        {" 3 tab", false},
        {"3  tab", false},
        {"... 11 inactive browser tabs omitted", false},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(SnapshotRenderHeuristics::isRenderedTabLine(line), expected) << line;
    }
}

} // namespace
