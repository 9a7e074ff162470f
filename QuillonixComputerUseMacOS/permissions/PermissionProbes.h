#pragma once

namespace quillonix {

namespace platform { class Platform; }

// How long a freshly granted permission is given to become visible to this
// process, and how often it is probed meanwhile.
inline constexpr int accessibilitySettleTimeoutMs = 1500;
inline constexpr int screenCaptureSettleTimeoutMs = 2000;
inline constexpr int permissionSettleIntervalMs = 100;

// Whether this process holds the Accessibility permission; never prompts.
bool accessibilityTrusted(platform::Platform& platform);
// Whether this process holds the Screen Recording permission; never prompts.
bool screenCaptureTrusted(platform::Platform& platform);

// The same, probed every 100 ms until granted or the timeout (1.5 s for
// Accessibility, 2 s for Screen Recording) has passed on the platform's
// clock. Blocks the calling thread for up to the timeout.
bool accessibilityTrustedSettled(platform::Platform& platform);
bool screenCaptureTrustedSettled(platform::Platform& platform);

} // namespace quillonix
