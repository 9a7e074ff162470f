#include "QuillonixComputerUseMacOSCore/BoundedChildReads.h"

#include <gtest/gtest.h>

#include <climits>

namespace quillonix::core {
namespace {

using Way = BoundedChildReads::Way;

TEST(BoundedChildReads, NoObjectIsAskedForMoreChildrenThanAnObservationShows) {
    struct Case {
        std::int64_t childCount;
        bool isTable;
        Way expected;
    };
    for (const Case& c : {
             Case{-1, false, Way::countFirst},
             Case{-1, true, Way::countFirst},
             Case{0, false, Way::everyChild},
             Case{1, false, Way::everyChild},  // a text document's paragraphs on screen
             Case{BoundedChildReads::mostChildren, true, Way::everyChild},
             Case{BoundedChildReads::mostChildren + 1, true, Way::visibleCells},
             Case{BoundedChildReads::mostChildren + 1, false, Way::firstChildren},
             Case{INT32_MAX, true, Way::visibleCells},  // a spreadsheet's sheet
             Case{INT32_MAX, false, Way::firstChildren},
         }) {
        EXPECT_EQ(BoundedChildReads::way(c.childCount, c.isTable), c.expected) << c.childCount << " " << c.isTable;
    }
}

TEST(BoundedChildReads, TheCellsOnScreenAreReadWithinTheTableAndTheBound) {
    using Range = BoundedChildReads::Range;
    struct Case {
        const char* what;
        BoundedChildReads::Cell first, last;
        std::int64_t rows, columns, mostCells;
        std::optional<Range> expected;
    };
    for (const Case& c : {
             Case{"a sheet scrolled to its start", {0, 0}, {49, 22}, 1048576, 16384, 2500, Range{{0, 0}, 50, 23}},
             Case{"scrolled down and right", {100, 3}, {149, 25}, 1048576, 16384, 2500, Range{{100, 3}, 50, 23}},
             Case{"sizes unknown", {0, 0}, {9, 9}, -1, -1, 2500, Range{{0, 0}, 10, 10}},
             Case{"a table shorter than its area", {0, 0}, {49, 9}, 5, 3, 2500, Range{{0, 0}, 5, 3}},
             Case{"rows cut from the bottom", {0, 0}, {199, 19}, -1, -1, 1000, Range{{0, 0}, 50, 20}},
             Case{"a single cell", {7, 7}, {7, 7}, -1, -1, 1, Range{{7, 7}, 1, 1}},
             Case{"the widest row cut at the bound", {0, 0}, {0, 5000}, -1, -1, 2500, Range{{0, 0}, 1, 2500}},
             Case{"corners at the ends of 32 bits", {0, 0}, {INT32_MAX, INT32_MAX}, -1, -1, 2500, Range{{0, 0}, 1, 2500}},
             Case{"corners the wrong way round", {5, 5}, {4, 9}, -1, -1, 2500, std::nullopt},
             Case{"a negative cell", {-1, 0}, {4, 9}, -1, -1, 2500, std::nullopt},
             Case{"a corner past the table", {10, 0}, {12, 3}, 10, 4, 2500, std::nullopt},
             Case{"no cells allowed", {0, 0}, {3, 3}, -1, -1, 0, std::nullopt},
         }) {
        const std::optional<Range> range =
            BoundedChildReads::visibleCells(c.first, c.last, c.rows, c.columns, c.mostCells);
        EXPECT_EQ(range, c.expected) << c.what;
        if (range) EXPECT_LE(range->rows * range->columns, c.mostCells) << c.what;
    }
}

} // namespace
} // namespace quillonix::core
