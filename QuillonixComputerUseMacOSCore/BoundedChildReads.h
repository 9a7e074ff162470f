#pragma once

#include <cstdint>
#include <optional>

namespace quillonix::core {

// How far the children of one accessible object may be read. Asked for all
// its children at once, an application makes every one of them: a
// spreadsheet that manages its descendants says it has 2,147,483,647 cells,
// and making them freezes it while its memory grows without end. Past what
// one observation can show, only the part on screen is read.
struct BoundedChildReads {
    // Children of one object listed at most: the number of lines one
    // observation renders.
    static constexpr std::int64_t mostChildren = 1200;
    // Cells of a table on screen looked at at most, a large screen's worth:
    // only those that hold something are listed.
    static constexpr std::int64_t mostCells = 2500;

    enum class Way {
        // Ask for the number first: the bulk read did not say.
        countFirst,
        // Every child in one call.
        everyChild,
        // The table's cells on screen, found by their position.
        visibleCells,
        // The first `mostChildren` children, one by one.
        firstChildren,
    };

    // `childCount` is negative where the application did not say. An object
    // that manages its descendants and says it has a few (a text document
    // lists the paragraphs on screen) gives them all.
    static Way way(std::int64_t childCount, bool isTable);

    struct Cell {
        std::int64_t row = 0;
        std::int64_t column = 0;
        bool operator==(const Cell&) const = default;
    };
    // The cells to read: from `first` to `last` (the cells under the top
    // left and bottom right corners of the table's area), row by row,
    // within the table's `rows` and `columns` when they are known (not
    // negative), and never more than `mostCells`: rows are cut from the
    // bottom, columns from the right. Nothing when the corners are no cells
    // of the table.
    struct Range {
        Cell first;
        std::int64_t rows = 0;
        std::int64_t columns = 0;
        bool operator==(const Range&) const = default;
    };
    static std::optional<Range> visibleCells(Cell first, Cell last, std::int64_t rows, std::int64_t columns,
                                             std::int64_t mostCells);
};

} // namespace quillonix::core
