/*
 * Drives the tree walk past its bounds on element count, depth, nesting and repeated visits, and
 * through cycles. The tests build a described window, render it, and compare the lines with two
 * flags: truncated says that something was cut, and maxDepthReached says that depth or nesting was
 * the reason. A skipped cycle sets neither flag.
 */
#include "snapshot/TreeRenderer.h"

#include "SnapshotTestDesktop.h"

#include <gtest/gtest.h>

namespace quillonix {
namespace {

using platform::simulated::element;
using platform::simulated::ElementDescription;
using testing::desktopWithWindow;
using testing::renderWindow;

// Checks on the way that a record carries the same index as its key in the map, then returns the
// keys in the order the container yields them.
std::vector<int> recordIndexes(const TreeRenderer& renderer) {
    std::vector<int> indexes;
    for (const auto& [index, record] : renderer.records()) {
        EXPECT_EQ(record->index, index);
        indexes.push_back(index);
    }
    return indexes;
}

// Both ends are included, so range(0, 1199) has 1200 values. A first above last gives an empty
// vector.
std::vector<int> range(int first, int last) {
    std::vector<int> values;
    for (int i = first; i <= last; ++i) {
        values.push_back(i);
    }
    return values;
}

// Wraps without copying the chain built so far.
ElementDescription wrapped(ElementDescription parent, ElementDescription child) {
    parent.children.push_back(std::move(child));
    // Returning a by-value parameter moves it, so the parent is not copied here either.
    return parent;
}

// A line made of tabs alone would give npos, which matches no expected depth.
std::size_t indentOf(const std::string& line) {
    return line.find_first_not_of('\t');
}

TEST(TreeRendererLimits, ElementBudgetStopsAt1200) {
    ElementDescription window = element("AXWindow").title("Many");
    for (int i = 0; i < 5000; ++i) {
        window.child(element("AXButton").title("B" + std::to_string(i)));
    }
    auto desktop = desktopWithWindow(std::move(window));
    auto rendered = renderWindow(*desktop);
    const TreeRenderer& renderer = *rendered.renderer;

    EXPECT_EQ(renderer.lines().size(), 1200u);
    EXPECT_EQ(recordIndexes(renderer), range(0, 1199));
    // The window counts towards the budget and takes number 0. Buttons B0 to B1198 fill numbers 1
    // to 1199, so the last line's number is one above its button's.
    EXPECT_EQ(renderer.lines().back(), "\t1199 button B1198");
    EXPECT_TRUE(renderer.truncated());
    EXPECT_FALSE(renderer.maxDepthReached());
}

TEST(TreeRendererLimits, DepthStopsAt63AndTheWalkGoesOn) {
    // Built from the inside out, which puts G1 directly under the window at depth 1 and G69 at
    // depth 69.
    ElementDescription chain = element("AXGroup").description("G69");
    for (int i = 68; i >= 1; --i) {
        chain = wrapped(element("AXGroup").description("G" + std::to_string(i)), std::move(chain));
    }
    auto desktop = desktopWithWindow(
        element("AXWindow").title("Deep").child(std::move(chain)).child(element("AXButton").title("After")));
    auto rendered = renderWindow(*desktop);
    const TreeRenderer& renderer = *rendered.renderer;

    ASSERT_EQ(renderer.lines().size(), 65u);
    for (std::size_t depth = 0; depth < 64; ++depth) {
        EXPECT_EQ(indentOf(renderer.lines()[depth]), depth);
    }
    EXPECT_EQ(renderer.lines()[63], std::string(63, '\t') + "63 container G63");
    // The groups below G63 used up no numbers, so the button continues at 64.
    EXPECT_EQ(renderer.lines()[64], "\t64 button After");
    EXPECT_TRUE(renderer.truncated());
    EXPECT_TRUE(renderer.maxDepthReached());
}

TEST(TreeRendererLimits, AnAncestorReportedAsChildIsSkippedWithoutAFlag) {
    // Covers three kinds of loop: a group listing the window above it, a group listing its parent,
    // and a group listing itself.
    auto desktop = desktopWithWindow(
        element("AXWindow").named("window").title("Loop")
            .child(element("AXGroup").named("group").description("Outer")
                       .childReference("window")
                       .child(element("AXGroup").description("Inside").childReference("group"))
                       .childReference("group")));
    auto rendered = renderWindow(*desktop);

    EXPECT_EQ(rendered.text,
              "0 window Loop\n"
              "\t1 container Outer\n"
              "\t\t2 container Inside\n");
    EXPECT_FALSE(rendered.renderer->truncated());
    EXPECT_FALSE(rendered.renderer->maxDepthReached());
}

TEST(TreeRendererLimits, NestingOfElidedGroupsCannotExhaustTheStack) {
    // Nameless groups take no depth; thousands of them stay within the walk's
    // own nesting bound instead of recursing without end.
    ElementDescription chain = element("AXButton").title("Bottom");
    for (int i = 0; i < 3000; ++i) {
        chain = wrapped(element("AXGroup"), std::move(chain));
    }
    auto desktop = desktopWithWindow(element("AXWindow").title("Nested").child(std::move(chain)));
    auto rendered = renderWindow(*desktop);

    EXPECT_EQ(rendered.text, "0 window Nested\n");
    EXPECT_TRUE(rendered.renderer->truncated());
    EXPECT_TRUE(rendered.renderer->maxDepthReached());
}

TEST(TreeRendererLimits, SharedSubtreesReachedAlongManyPathsEndTheWalk) {
    // Every group lists the next one twice: 2^40 paths to the bottom, all of
    // them through nameless groups that take no element number. The button
    // at the bottom is still reached, a bounded number of times.
    ElementDescription window = element("AXWindow").title("Shared");
    window.child(element("AXGroup").named("g0").childReference("g1").childReference("g1"));
    for (int i = 1; i < 40; ++i) {
        const std::string next = "g" + std::to_string(i + 1);
        window.child(element("AXGroup").named("g" + std::to_string(i)).childReference(next).childReference(next));
    }
    // The button is also a direct child of the window, besides being the target that both
    // references of g39 lead to.
    window.child(element("AXButton").named("g40").title("Bottom"));
    auto desktop = desktopWithWindow(std::move(window));
    auto rendered = renderWindow(*desktop);

    const std::vector<std::string>& lines = rendered.renderer->lines();
    EXPECT_EQ(lines.front(), "0 window Shared");
    // One line for the window and eight for the button, which gets a new number whenever it is
    // rendered again. Forty levels stay below the nesting bound, so the walk ends as truncated
    // without the depth flag.
    EXPECT_EQ(lines.size(), 1u + 8u) << rendered.text;
    EXPECT_EQ(lines.back(), "\t" + std::to_string(lines.size() - 1) + " button Bottom");
    EXPECT_TRUE(rendered.renderer->truncated());
    EXPECT_FALSE(rendered.renderer->maxDepthReached());
}

} // namespace
} // namespace quillonix
