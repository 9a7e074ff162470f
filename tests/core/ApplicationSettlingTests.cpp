/*
 * Drives the settling wait with a fake clock, so no test really sleeps. The sleep callback moves
 * the clock forward, and the notice callback answers for the time the clock then shows.
 */
#include "QuillonixComputerUseMacOSCore/ApplicationSettling.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quillonix::core {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Virtual time from the action's end: the application's notices are a rule
// of the time they are asked at.
struct Case {
    const char* name;
    std::function<std::optional<nanoseconds>(nanoseconds now)> lastNotice;
    milliseconds expectedWait;
};

TEST(ApplicationSettling, WaitsForAQuietMomentAndNoLongerThanTheBound) {
    const nanoseconds actedAt = 10s;
    // Settling needs 100 ms without a notice: a notice at 50 ms ends the wait at 150 ms. The
    // repeating rule gives the latest multiple of 30 ms, so at 100 ms the last notice was at 90
    // ms; quiet never comes and the 500 ms bound ends it.
    const Case cases[] = {
        {"no notice at all", [](nanoseconds) { return std::nullopt; }, 100ms},
        {"notices only from before the action", [](nanoseconds) { return std::optional<nanoseconds>(9s); }, 100ms},
        {"one notice 50 ms after the action",
         [&](nanoseconds now) { return now >= actedAt + 50ms ? std::optional<nanoseconds>(actedAt + 50ms) : std::nullopt; },
         150ms},
        {"notices every 30 ms for ever", [&](nanoseconds now) { return std::optional<nanoseconds>(now - (now - actedAt) % 30ms); },
         500ms},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        nanoseconds now = actedAt;
        const nanoseconds waited = ApplicationSettling::settle(
            actedAt, [&] { return now; }, [&](nanoseconds pause) { now += pause; },
            [&] { return each.lastNotice(now); });
        EXPECT_EQ(waited, each.expectedWait);
        // The fake clock must agree with the returned wait, so no sleep goes uncounted.
        EXPECT_EQ(now - actedAt, each.expectedWait);
    }
}

TEST(ApplicationSettling, AClockThatNeverMovesDoesNotHoldTheRequest) {
    int sleeps = 0;
    const nanoseconds waited = ApplicationSettling::settle(
        5s, [] { return nanoseconds(5s); }, [&](nanoseconds) { ++sleeps; },
        [] { return std::optional<nanoseconds>(5s); });
    EXPECT_EQ(waited, 0ns);
    // With time standing still neither quiet nor the bound is reached; the cap on sleeps ends the
    // loop.
    EXPECT_EQ(sleeps, 1000);
}

} // namespace
} // namespace quillonix::core
