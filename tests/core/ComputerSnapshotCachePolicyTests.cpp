/*
 * Fixes the two limits of the snapshot cache at their edges: an entry lives for 120 seconds
 * inclusive, and the cache holds up to 32 entries. The times are passed in, so no clock is read.
 */
#include "QuillonixComputerUseMacOSCore/ComputerSnapshotCachePolicy.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using quillonix::core::ComputerSnapshotCachePolicy;

TEST(ComputerSnapshotCachePolicy, ExpiresOnlyStrictlyAfterTwoMinutes) {
    struct Case { std::chrono::nanoseconds createdAt; std::chrono::nanoseconds now; bool expired; };
    // The age is now minus createdAt: 1120 s - 1000 s is exactly 120 s and still valid, and one
    // nanosecond more expires it.
    const Case cases[] = {
        {1000s, 1000s, false},
        {1000s, 1120s, false},
        {1000s, 1120s + 1ns, true},
        {1000s, 1121s, true},
        {0s, 120s, false},
        {1000s, 900s, false}, // created "after" now: not expired
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputerSnapshotCachePolicy::isExpired(c.createdAt, c.now), c.expired)
            << "age " << (c.now - c.createdAt).count() << "ns";
    }
}

TEST(ComputerSnapshotCachePolicy, PrunesAboveThirtyTwoEntriesOrWhenExpired) {
    struct Case { std::size_t entries; std::chrono::nanoseconds age; bool prune; };
    // Either limit is enough alone: 33 new entries prune, and so does a single entry aged 121 s.
    const Case cases[] = {
        {1, 0s, false},
        {32, 0s, false},
        {33, 0s, true},
        {32, 120s, false},
        {32, 121s, true},
        {1, 121s, true},
        {0, 0s, false},
    };
    const std::chrono::nanoseconds now = 5000s;
    for (const Case& c : cases) {
        EXPECT_EQ(ComputerSnapshotCachePolicy::shouldPrune(c.entries, now - c.age, now), c.prune)
            << c.entries << " entries, age " << c.age.count() << "ns";
    }
}
