#pragma once

#include <set>

namespace quillonix::core {

// Which children of a browser tab strip are rendered and how many tabs the
// single summary line stands for.
struct SnapshotTabStripCompaction {
    // Positions in the parent's child list: every non-tab child plus the
    // selected tabs.
    std::set<int> retainedIndexes;
    // Always at least 1.
    int omittedCount = 0;

    bool operator==(const SnapshotTabStripCompaction&) const = default;
};

} // namespace quillonix::core
