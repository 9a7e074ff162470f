/*
 * Builds a simulated platform whose two permissions answer as a test scripts them, with waiting
 * done on a simulated clock. The small functions make the descriptions, and PermissionTestPlatform
 * puts them into a desktop and hands desktop and clock to the platform.
 */
#pragma once

#include "platform/simulated/DesktopDescription.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"

#include <memory>

namespace quillonix::testing {

using platform::simulated::PermissionDescription;

inline PermissionDescription granted() { return {PermissionDescription::Kind::granted, 0}; }
inline PermissionDescription denied() { return {PermissionDescription::Kind::denied, 0}; }
// Denied for the first `probes` probes, granted from the next one on.
inline PermissionDescription grantedAfter(int probes) {
    return {PermissionDescription::Kind::grantedAfterProbes, probes};
}

// A desktop with nothing on it but the two permissions, on virtual time.
struct PermissionTestPlatform {
    // Not owned: the platform holds the clock, so this pointer is good only as long as the
    // platform lives.
    platform::simulated::SimulatedClock* clock = nullptr;
    std::unique_ptr<platform::simulated::SimulatedPlatform> platform;

    PermissionTestPlatform(PermissionDescription accessibility, PermissionDescription screenCapture) {
        platform::simulated::DesktopDescription description;
        description.accessibility = accessibility;
        description.screenCapture = screenCapture;
        auto ownedClock = std::make_unique<platform::simulated::SimulatedClock>();
        // Taken before the move below, which leaves ownedClock empty.
        clock = ownedClock.get();
        platform = std::make_unique<platform::simulated::SimulatedPlatform>(
            platform::simulated::SimulatedDesktop::make(std::move(description)), std::move(ownedClock));
    }

    platform::simulated::SimulatedDesktop& desktop() { return platform->desktop(); }
    // Total time slept on the simulated clock, cut down to whole milliseconds.
    long sleptMs() const {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock->totalSlept()).count());
    }
};

} // namespace quillonix::testing
