#pragma once

namespace quillonix::platform::linux_desktop {

// The desktop's accessibility switch: the IsEnabled property of
// org.a11y.Status on the session bus's org.a11y.Bus service. Firefox and
// Chromium-based applications read it when they start and expose no tree
// while it is off, which it is unless a screen reader once ran.
struct AtspiAccessibilitySwitch {
    // Turns the switch on; whether the session bus took the change. Only a
    // session bus named in the environment is asked (GLib would otherwise
    // start one of its own), and the call is bounded. Applications that are
    // already running keep what they read at start.
    static bool switchOn();
    // What the switch reads now; false when the bus does not say.
    static bool isOn();
};

} // namespace quillonix::platform::linux_desktop
