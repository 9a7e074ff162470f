#include "QuillonixComputerUseMacOSCore/ApplicationSettling.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quillonix::core {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Activity = ApplicationSettling::Activity;

// Virtual time: the action began at 9.9 s and ended at 10 s; what the
// application has told us is a rule of the time it is asked at.
constexpr nanoseconds startedAt = 9900ms;
constexpr nanoseconds actedAt = 10s;

std::optional<nanoseconds> at(nanoseconds when, nanoseconds now) {
    return now >= when ? std::optional<nanoseconds>(when) : std::nullopt;
}

// A document that begins to load 100 ms after the action and has loaded at
// `loaded`, both sent as notices.
Activity loadingUntil(nanoseconds loaded, nanoseconds now) {
    const bool loading = now >= actedAt + 100ms && now < actedAt + loaded;
    const std::optional<nanoseconds> last =
        now >= actedAt + loaded ? std::optional<nanoseconds>(actedAt + loaded) : at(actedAt + 100ms, now);
    return Activity{last, loading ? std::optional<nanoseconds>(actedAt + 100ms) : std::nullopt};
}

struct Case {
    const char* name;
    std::function<Activity(nanoseconds now)> activity;
    milliseconds expectedWait;
};

// Virtual time that waits as the platform does: until the application sends
// a notice later than the one seen, or until the deadline.
struct VirtualDesktop {
    std::function<Activity(nanoseconds now)> activity;
    nanoseconds now = actedAt;
    int waits = 0;

    nanoseconds settle(nanoseconds quiet = ApplicationSettling::quietPeriod) {
        return ApplicationSettling::settle(
            startedAt, actedAt, [this] { return now; },
            [this](std::optional<nanoseconds> after, nanoseconds until) {
                ++waits;
                while (now < until) {
                    now += 1ms;
                    const std::optional<nanoseconds> last = activity(now).lastNotice;
                    if (last && (!after || *last > *after)) return;
                }
            },
            [this] { return activity(now); }, quiet);
    }
};

TEST(ApplicationSettling, WaitsForTheReactionThenForQuietAndNoLongerThanTheBounds) {
    const Case cases[] = {
        {"no notice at all: the reaction bound", [](nanoseconds) { return Activity{}; }, 1000ms},
        {"notices only from before the action began", [](nanoseconds) { return Activity{9s, std::nullopt}; }, 1000ms},
        {"a notice while the action ran: quiet from its end", [](nanoseconds) { return Activity{9950ms, std::nullopt}; },
         30ms},
        {"one notice 50 ms after the action", [](nanoseconds now) { return Activity{at(actedAt + 50ms, now), std::nullopt}; },
         80ms},
        // A GTK 4 calculator updates its display 280 ms after a press.
        {"a slow reaction at 280 ms", [](nanoseconds now) { return Activity{at(actedAt + 280ms, now), std::nullopt}; },
         310ms},
        {"a burst of two notices 20 ms apart", [](nanoseconds now) {
             return Activity{at(actedAt + 120ms, now).has_value() ? at(actedAt + 120ms, now) : at(actedAt + 100ms, now),
                             std::nullopt};
         },
         150ms},
        {"notices every 20 ms for ever: the overall bound",
         [](nanoseconds now) { return Activity{now - (now - actedAt) % 20ms, std::nullopt}; }, 1500ms},
        {"a page that loads for 800 ms, then is quiet", [](nanoseconds now) { return loadingUntil(800ms, now); },
         830ms},
        // Past the overall bound, the end of the load is the moment.
        {"a page that loads for 2 s", [](nanoseconds now) { return loadingUntil(2s, now); }, 2000ms},
        {"a page that never finishes loading: the load bound",
         [](nanoseconds now) { return Activity{at(actedAt + 100ms, now), at(actedAt + 100ms, now)}; }, 5000ms},
        {"a load under way before the action does not hold it",
         [](nanoseconds now) { return Activity{at(actedAt + 20ms, now), std::optional<nanoseconds>(5s)}; }, 50ms},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        VirtualDesktop desktop{each.activity};
        const nanoseconds waited = desktop.settle();
        EXPECT_EQ(waited, each.expectedWait);
        EXPECT_EQ(desktop.now - actedAt, each.expectedWait);
    }
}

// No polling: one wait for the reaction, one for the quiet after it.
TEST(ApplicationSettling, SleepsOnTheNoticesNotOnAPollingClock) {
    VirtualDesktop desktop{[](nanoseconds now) { return Activity{at(actedAt + 280ms, now), std::nullopt}; }};
    EXPECT_EQ(desktop.settle(), 310ms);
    EXPECT_EQ(desktop.waits, 2);
}

// The window is read after a shorter quiet spell; the wait after the read
// completes the period from the same moment, so the read's time is not added.
TEST(ApplicationSettling, AReadAfterAShortQuietSpellIsCompletedToTheWholePeriod) {
    VirtualDesktop desktop{[](nanoseconds) { return Activity{9950ms, std::nullopt}; }};
    EXPECT_EQ(desktop.settle(ApplicationSettling::readAfterQuiet), 10ms);
    desktop.now += 12ms;  // the read
    EXPECT_EQ(desktop.settle(), 8ms);
    EXPECT_EQ(desktop.now - actedAt, ApplicationSettling::quietPeriod);
    desktop.now += 20ms;  // a read longer than the period is waited on no more
    EXPECT_EQ(desktop.settle(), 0ms);
}

TEST(ApplicationSettling, AWindowThatChangedWhileItWasReadIsReadAgainWithinTheBound) {
    struct ReadCase {
        const char* name;
        nanoseconds readBegan, now;
        int reads;
        Activity activity;
        bool readAgain;
    };
    const ReadCase cases[] = {
        {"quiet during the read", actedAt + 40ms, actedAt + 55ms, 1, {actedAt - 5ms, std::nullopt}, false},
        {"a notice during the read", actedAt + 40ms, actedAt + 55ms, 1, {actedAt + 50ms, std::nullopt}, true},
        {"a notice as the read began", actedAt + 40ms, actedAt + 55ms, 1, {actedAt + 40ms, std::nullopt}, true},
        {"no notice at all", actedAt + 40ms, actedAt + 55ms, 1, {}, false},
        {"the last read allowed", actedAt + 40ms, actedAt + 55ms, ApplicationSettling::mostReads,
         {actedAt + 50ms, std::nullopt}, false},
        {"past the bound", actedAt + 1490ms, actedAt + 1500ms, 1, {actedAt + 1495ms, std::nullopt}, false},
    };
    for (const ReadCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(ApplicationSettling::changedDuringRead(actedAt, each.readBegan, each.now, each.reads, each.activity),
                  each.readAgain);
    }
}

// What the action's read-backs left, or a read found changed, is read anew
// once the application has sent a notice since.
TEST(ApplicationSettling, ACopyOlderThanTheApplicationsLastNoticeIsReadAnew) {
    EXPECT_FALSE(ApplicationSettling::readsAfresh(actedAt, Activity{}));
    EXPECT_FALSE(ApplicationSettling::readsAfresh(actedAt, Activity{actedAt - 1ms, std::nullopt}));
    EXPECT_TRUE(ApplicationSettling::readsAfresh(actedAt, Activity{actedAt, std::nullopt}));
    EXPECT_TRUE(ApplicationSettling::readsAfresh(actedAt, Activity{actedAt + 40ms, std::nullopt}));
}

TEST(ApplicationSettling, AnObservationAfterTheBoundsWaitsNoMore) {
    EXPECT_EQ(ApplicationSettling::waitLeft(startedAt, actedAt, actedAt + 5s, Activity{actedAt + 5s, actedAt}), 0ns);
    EXPECT_EQ(ApplicationSettling::waitLeft(startedAt, actedAt, actedAt + 2s, Activity{actedAt + 2s, std::nullopt}),
              0ns);
    EXPECT_EQ(ApplicationSettling::waitLeft(startedAt, actedAt, actedAt, Activity{}), 1000ms);
}

TEST(ApplicationSettling, AClockThatNeverMovesDoesNotHoldTheRequest) {
    int waits = 0;
    const nanoseconds waited = ApplicationSettling::settle(
        5s, 5s, [] { return nanoseconds(5s); }, [&](std::optional<nanoseconds>, nanoseconds) { ++waits; },
        [] { return Activity{nanoseconds(5s), std::nullopt}; });
    EXPECT_EQ(waited, 0ns);
    EXPECT_EQ(waits, 1000);
}

} // namespace
} // namespace quillonix::core
