#pragma once

#include <chrono>
#include <cstddef>

namespace quillonix::core {

// How many remembered snapshots the provider keeps and for how long. Element
// numbers are only trusted against a recent observation, and the store must
// stay small because every action re-walks the tree anyway.
//
// Times are monotonic instants expressed as the time since the clock's origin
// (what platform::Clock::now() answers), so coarser units such as seconds
// convert implicitly.
struct ComputerSnapshotCachePolicy {
    static constexpr std::size_t maxEntries = 32;
    static constexpr std::chrono::seconds maxAge{120};

    // True when more than maxAge lies between createdAt and now. An entry from
    // the future (now before createdAt) is not expired.
    static bool isExpired(std::chrono::nanoseconds createdAt, std::chrono::nanoseconds now);

    // Asked of the oldest entry while pruning: drop it when the store holds
    // more than maxEntries, or when it has expired.
    static bool shouldPrune(std::size_t entryCount, std::chrono::nanoseconds createdAt, std::chrono::nanoseconds now);
};

} // namespace quillonix::core
