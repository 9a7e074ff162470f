#include "QuillonixComputerUseMacOSCore/ConditionWaiting.h"

#include <algorithm>

namespace quillonix::core {

ConditionWaiting::Outcome ConditionWaiting::wait(std::chrono::nanoseconds timeout, const Now& now, const Check& check,
                                                 const WaitForNotice& waitForNotice) {
    const std::chrono::nanoseconds start = now();
    const std::chrono::nanoseconds deadline = start + std::max(timeout, std::chrono::nanoseconds::zero());
    Outcome outcome;
    while (true) {
        // Notices that come while the window is read may describe changes
        // the read missed: they count from its start.
        const std::chrono::nanoseconds readStarted = now();
        ++outcome.reads;
        if (check()) {
            outcome.met = true;
            break;
        }
        const std::chrono::nanoseconds afterRead = now();
        if (afterRead >= deadline) break;
        std::optional<std::chrono::nanoseconds> notice =
            waitForNotice(readStarted, std::min(deadline, afterRead + rereadInterval));
        if (notice) {
            // One read for a burst of notices (a dialog's children, a
            // page's nodes), not one per notice.
            const std::chrono::nanoseconds burstEnd = std::min(deadline, now() + burstBound);
            while (true) {
                const std::chrono::nanoseconds quietUntil = std::min(burstEnd, *notice + quietPeriod);
                if (now() >= quietUntil) break;
                const std::optional<std::chrono::nanoseconds> later = waitForNotice(*notice, quietUntil);
                if (!later) break;
                notice = later;
            }
        }
        if (now() >= deadline) {
            // What the window shows at the bound is the answer.
            ++outcome.reads;
            outcome.met = check();
            break;
        }
    }
    outcome.waited = now() - start;
    return outcome;
}

} // namespace quillonix::core
