/*
 * Sleeps in short steps, reading the clock and the latest notice again each round, until the quiet
 * period or the overall bound has run out.
 */
#include "QuillonixComputerUseMacOSCore/ApplicationSettling.h"

#include <algorithm>

namespace quillonix::core {

std::chrono::nanoseconds ApplicationSettling::settle(std::chrono::nanoseconds actedAt, const Now& now,
                                                     const Sleep& sleep, const LastNotice& lastNotice) {
    const std::chrono::nanoseconds start = now();
    // A clock whose sleeps do not advance it must not hold the request.
    constexpr int mostRounds = 1000;
    for (int round = 0;; ++round) {
        const std::chrono::nanoseconds current = now();
        const std::chrono::nanoseconds quietSince = std::max(actedAt, lastNotice().value_or(actedAt));
        // With the action at 0 ms, a notice at 60 and the clock at 90, 100 - (90 - 60) leaves 70
        // ms of quiet and 410 of the bound, so the next sleep is 20.
        const std::chrono::nanoseconds quietLeft = quietPeriod - (current - quietSince);
        const std::chrono::nanoseconds boundLeft = bound - (current - actedAt);
        if (quietLeft <= std::chrono::nanoseconds::zero() || boundLeft <= std::chrono::nanoseconds::zero() ||
            round == mostRounds) {
            return current - start;
        }
        sleep(std::min({quietLeft, boundLeft, std::chrono::nanoseconds(pollInterval)}));
    }
}

} // namespace quillonix::core
