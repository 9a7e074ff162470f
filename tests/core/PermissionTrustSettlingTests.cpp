/*
 * Checks the loop that polls a permission until it is granted or the time is used up. A scripted
 * probe says from which run on the answer is yes, and a fake sleep notes the requested pauses
 * without waiting, so the tables can state attempts, waited time and each pause exactly. Only the
 * last test really sleeps.
 */
#include "QuillonixComputerUseMacOSCore/PermissionTrustSettling.h"

#include <gtest/gtest.h>

#include <vector>

using quillonix::core::PermissionTrustSettling;
using Outcome = PermissionTrustSettling::Outcome;

namespace {

// Answers true from the given run on (counting from 1); 0 means never.
struct Trial {
    int timeoutMs;
    int intervalMs;
    int grantedFromRun;
};

struct Recorded {
    Outcome outcome;
    // The pauses asked for, in milliseconds and in order; their sum should match the outcome's
    // waited time.
    std::vector<long> sleeps;
};

// Plays one trial with a counting probe and a recording sleep. The local counter is checked
// against the reported attempts here, so each table row gets that check too.
Recorded run(const Trial& trial) {
    Recorded recorded;
    int runs = 0;
    recorded.outcome = PermissionTrustSettling::settle(
        trial.timeoutMs, trial.intervalMs,
        [&](std::chrono::milliseconds ms) { recorded.sleeps.push_back(static_cast<long>(ms.count())); },
        [&] {
            ++runs;
            return trial.grantedFromRun != 0 && runs >= trial.grantedFromRun;
        });
    EXPECT_EQ(runs, recorded.outcome.attempts) << "attempts must count every probe run";
    return recorded;
}

} // namespace

TEST(PermissionTrustSettling, PollsUntilGrantedOrTimedOut) {
    struct Case {
        Trial trial;
        Outcome expected;
        std::vector<long> sleeps;
    };
    const std::vector<long> fifteenIntervals(15, 100);
    const std::vector<long> twentyIntervals(20, 100);
    // A probe comes before the first pause and after each one, so 1500 ms at 100 ms gives 15
    // pauses and 16 probes. The last pause is cut to the time left: 250 ms becomes 100, 100 and
    // 50, and a grant on the fourth probe still counts.
    const Case cases[] = {
        {{1500, 100, 1}, {true, 1, 0}, {}},
        {{1500, 100, 0}, {false, 16, 1500}, fifteenIntervals},
        {{2000, 100, 0}, {false, 21, 2000}, twentyIntervals},
        {{250, 100, 0}, {false, 4, 250}, {100, 100, 50}},
        {{1500, 100, 3}, {true, 3, 200}, {100, 100}},
        {{1500, 100, 16}, {true, 16, 1500}, fifteenIntervals},
        {{250, 100, 4}, {true, 4, 250}, {100, 100, 50}},
        {{0, 100, 0}, {false, 1, 0}, {}},
        {{0, 100, 1}, {true, 1, 0}, {}},
        {{50, 100, 0}, {false, 2, 50}, {50}},
        {{100, 100, 0}, {false, 2, 100}, {100}},
    };
    for (const Case& c : cases) {
        const Recorded recorded = run(c.trial);
        EXPECT_EQ(recorded.outcome, c.expected)
            << c.trial.timeoutMs << "/" << c.trial.intervalMs << " granted from run " << c.trial.grantedFromRun
            << ": settled " << recorded.outcome.settled << " attempts " << recorded.outcome.attempts << " waited "
            << recorded.outcome.waitedMs;
        EXPECT_EQ(recorded.sleeps, c.sleeps) << c.trial.timeoutMs << "/" << c.trial.intervalMs;
    }
}

TEST(PermissionTrustSettling, ValuesOutsideTheContractStillEnd) {
    // A negative timeout acts as none, a non-positive interval as 1 ms: the
    // poll ends instead of spinning.
    struct Case { Trial trial; Outcome expected; std::size_t sleepCount; };
    // With the interval raised to 1 ms, a timeout of 5 ms gives 5 pauses and 6 probes. A negative
    // timeout still probes once.
    const Case cases[] = {
        {{-5, 100, 0}, {false, 1, 0}, 0},
        {{5, 0, 0}, {false, 6, 5}, 5},
        {{5, -100, 0}, {false, 6, 5}, 5},
    };
    for (const Case& c : cases) {
        const Recorded recorded = run(c.trial);
        EXPECT_EQ(recorded.outcome, c.expected) << c.trial.timeoutMs << "/" << c.trial.intervalMs;
        EXPECT_EQ(recorded.sleeps.size(), c.sleepCount);
    }
}

TEST(PermissionTrustSettling, DefaultsPollFifteenHundredMillisecondsWithARealSleep) {
    EXPECT_EQ(PermissionTrustSettling::defaultTimeoutMs, 1500);
    EXPECT_EQ(PermissionTrustSettling::defaultIntervalMs, 100);

    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    // The first probe fails and the second succeeds, so one default interval of 100 ms lies
    // between them.
    const Outcome outcome = PermissionTrustSettling::settle([&] { return ++runs == 2; });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome, (Outcome{true, 2, 100}));
    // The default sleep really blocks; the lower bound is all that is certain.
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
}
