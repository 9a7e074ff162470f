#include "QuillonixComputerUseMacOSCore/ApplicationSettling.h"

#include <algorithm>

namespace quillonix::core {

std::chrono::nanoseconds ApplicationSettling::waitLeft(std::chrono::nanoseconds startedAt,
                                                       std::chrono::nanoseconds actedAt, std::chrono::nanoseconds now,
                                                       const Activity& activity, std::chrono::nanoseconds quiet) {
    const std::chrono::nanoseconds sinceAction = now - actedAt;
    const auto left = [](std::chrono::nanoseconds wait) { return std::max(wait, std::chrono::nanoseconds::zero()); };
    // A load the action began; one that was under way before it, or that
    // never reported its end, must not hold every later reply.
    if (activity.loadingSince && *activity.loadingSince >= startedAt) {
        return left(loadBound - sinceAction);
    }
    const bool reacted = activity.lastNotice && *activity.lastNotice >= startedAt;
    if (!reacted) {
        return left(std::min<std::chrono::nanoseconds>(reactionBound, bound) - sinceAction);
    }
    const std::chrono::nanoseconds quietSince = std::max(actedAt, *activity.lastNotice);
    return left(std::min<std::chrono::nanoseconds>(quiet - (now - quietSince), bound - sinceAction));
}

std::chrono::nanoseconds ApplicationSettling::settle(std::chrono::nanoseconds startedAt,
                                                     std::chrono::nanoseconds actedAt, const Now& now,
                                                     const WaitForNotice& waitForNotice, const Observe& observe,
                                                     std::chrono::nanoseconds quiet) {
    const std::chrono::nanoseconds start = now();
    // A clock that does not move while waiting must not hold the request.
    constexpr int mostRounds = 1000;
    for (int round = 0;; ++round) {
        const std::chrono::nanoseconds current = now();
        const Activity activity = observe();
        const std::chrono::nanoseconds left = waitLeft(startedAt, actedAt, current, activity, quiet);
        if (left <= std::chrono::nanoseconds::zero() || round == mostRounds) {
            return current - start;
        }
        // A notice changes what is left to wait: the reaction came, or the
        // quiet spell starts again.
        waitForNotice(activity.lastNotice, current + left);
    }
}

bool ApplicationSettling::readsAfresh(std::chrono::nanoseconds since, const Activity& activity) {
    return activity.lastNotice && *activity.lastNotice >= since;
}

bool ApplicationSettling::changedDuringRead(std::chrono::nanoseconds actedAt, std::chrono::nanoseconds readBegan,
                                            std::chrono::nanoseconds now, int reads, const Activity& activity) {
    if (reads >= mostReads || now - actedAt >= bound) return false;
    return readsAfresh(readBegan, activity);
}

} // namespace quillonix::core
