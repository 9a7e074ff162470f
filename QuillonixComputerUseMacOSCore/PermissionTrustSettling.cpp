/*
 * Repeats a probe, sleeping in between, until it answers true or the time is used up. The waited
 * time is the sum of the sleeps asked for, not a clock reading.
 */
#include "QuillonixComputerUseMacOSCore/PermissionTrustSettling.h"

#include <algorithm>
#include <thread>

namespace quillonix::core {

PermissionTrustSettling::Outcome PermissionTrustSettling::settle(int timeoutMs, int intervalMs, const SleepMs& sleepMs,
                                                                 const Probe& probe) {
    if (probe()) {
        return {true, 1, 0};
    }
    const int timeout = std::max(timeoutMs, 0);
    const int interval = std::max(intervalMs, 1);
    if (timeout == 0) {
        return {false, 1, 0};
    }
    int waited = 0;
    int attempts = 1;
    while (true) {
        // Stays above zero because the loop continues only while waited is below timeout. A
        // timeout of 250 with interval 100 sleeps 100, 100 and 50, probing four times.
        const int step = std::min(interval, timeout - waited);
        sleepMs(std::chrono::milliseconds(step));
        waited += step;
        const bool granted = probe();
        ++attempts;
        if (granted || waited >= timeout) {
            return {granted, attempts, waited};
        }
    }
}

PermissionTrustSettling::Outcome PermissionTrustSettling::settle(const Probe& probe) {
    return settle(defaultTimeoutMs, defaultIntervalMs, blockingSleep, probe);
}

void PermissionTrustSettling::blockingSleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace quillonix::core
