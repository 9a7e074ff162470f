/*
 * Decides from plain numbers when a remembered snapshot is too old or the store too full.
 */
#include "QuillonixComputerUseMacOSCore/ComputerSnapshotCachePolicy.h"

namespace quillonix::core {

bool ComputerSnapshotCachePolicy::isExpired(std::chrono::nanoseconds createdAt, std::chrono::nanoseconds now) {
    // The limit is exclusive: at exactly 120 s an entry is kept.
    return now - createdAt > maxAge;
}

bool ComputerSnapshotCachePolicy::shouldPrune(std::size_t entryCount, std::chrono::nanoseconds createdAt,
                                              std::chrono::nanoseconds now) {
    return entryCount > maxEntries || isExpired(createdAt, now);
}

} // namespace quillonix::core
