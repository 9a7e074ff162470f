#include "QuillonixComputerUseMacOSCore/BoundedChildReads.h"

#include <algorithm>

namespace quillonix::core {

BoundedChildReads::Way BoundedChildReads::way(std::int64_t childCount, bool isTable) {
    if (childCount < 0) return Way::countFirst;
    if (childCount <= mostChildren) return Way::everyChild;
    return isTable ? Way::visibleCells : Way::firstChildren;
}

std::optional<BoundedChildReads::Range> BoundedChildReads::visibleCells(Cell first, Cell last, std::int64_t rows,
                                                                        std::int64_t columns,
                                                                        std::int64_t mostCells) {
    if (first.row < 0 || first.column < 0 || last.row < first.row || last.column < first.column || mostCells < 1) {
        return std::nullopt;
    }
    if ((rows >= 0 && first.row >= rows) || (columns >= 0 && first.column >= columns)) return std::nullopt;
    if (rows >= 0) last.row = std::min(last.row, rows - 1);
    if (columns >= 0) last.column = std::min(last.column, columns - 1);
    // Differences of numbers the application gave: kept apart from the
    // product until each is known to be small.
    Range range{first, std::min<std::int64_t>(last.row - first.row, mostCells - 1) + 1,
                std::min<std::int64_t>(last.column - first.column, mostCells - 1) + 1};
    range.rows = std::min(range.rows, std::max<std::int64_t>(mostCells / range.columns, 1));
    if (range.rows * range.columns > mostCells) range.columns = mostCells / range.rows;
    return range;
}

} // namespace quillonix::core
