#pragma once

#include <mutex>
#include <optional>

namespace quillonix::platform::linux_desktop {

// The desktop's accessibility switch: the IsEnabled property of
// org.a11y.Status on the session bus's org.a11y.Bus service. Firefox and
// Chromium-based applications read it when they start and expose no tree
// while it is off, which it is unless a screen reader once ran.
struct AtspiAccessibilitySwitch {
    // Sets the switch; whether the session bus took the change. Only a
    // session bus named in the environment is asked (GLib would otherwise
    // start one of its own), and the call is bounded. Applications that are
    // already running keep what they read at start.
    static bool set(bool on);
    static bool switchOn();
    // What the switch reads now; nothing when the bus does not say.
    static std::optional<bool> read();
    // The same, false when the bus does not say.
    static bool isOn();
};

// The switch is the user's setting: turned on for as long as the agent
// works, and set back to off afterwards when that is how it was found.
// `release` does it at once (the agent ends without destructors); it is
// done once, whichever comes first.
class AccessibilitySwitchHold {
public:
    AccessibilitySwitchHold();
    ~AccessibilitySwitchHold();
    AccessibilitySwitchHold(const AccessibilitySwitchHold&) = delete;
    AccessibilitySwitchHold& operator=(const AccessibilitySwitchHold&) = delete;

    void release();

private:
    std::mutex mutex_;
    bool owed_ = false;
};

} // namespace quillonix::platform::linux_desktop
