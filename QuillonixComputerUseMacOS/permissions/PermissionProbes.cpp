/*
 * Asks the platform for each permission, either once or repeatedly until it is granted or time
 * runs out. The settled variants pass the matching single probe to one shared helper and differ
 * only in that probe and their timeout.
 */
#include "permissions/PermissionProbes.h"

#include "QuillonixComputerUseMacOSCore/PermissionTrustSettling.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/ScreenCapturePermission.h"

namespace quillonix {

namespace {

bool settled(platform::Platform& platform, int timeoutMs, bool (*probe)(platform::Platform&)) {
    // The platform's clock sleeps, so a simulated desktop makes the wait free.
    platform::Clock& clock = platform.clock();
    // The waiting and the probing are handed over as functions that borrow the clock and platform
    // by reference, which is enough because settle() returns its result before this function does.
    return core::PermissionTrustSettling::settle(
               timeoutMs, permissionSettleIntervalMs,
               [&clock](std::chrono::milliseconds duration) { clock.sleep(duration); },
               [&platform, probe] { return probe(platform); })
        .settled;
}

} // namespace

bool accessibilityTrusted(platform::Platform& platform) { return platform.accessibility().isProcessTrusted(); }

bool screenCaptureTrusted(platform::Platform& platform) { return platform.screenCapturePermission().preflight(); }

bool accessibilityTrustedSettled(platform::Platform& platform) {
    return settled(platform, accessibilitySettleTimeoutMs, accessibilityTrusted);
}

bool screenCaptureTrustedSettled(platform::Platform& platform) {
    return settled(platform, screenCaptureSettleTimeoutMs, screenCaptureTrusted);
}

} // namespace quillonix
