#pragma once

struct _XDisplay;

namespace quillonix::platform::linux_desktop {

// Catches the protocol errors of the requests made on one display while it
// lives, instead of letting Xlib's default handler end the process. A window
// can vanish or be unmapped between two requests at any time, so every
// request about another client's window runs inside a trap.
//
// Traps are taken one at a time across the process and never nest (the Xlib handler is
// process-wide); the previous handler is put back on destruction and still
// sees errors of other displays.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to have handled every request made so far and
    // answers the first error code caught since the trap was set (0 for none).
    int sync();

private:
    _XDisplay* display_;
};

} // namespace quillonix::platform::linux_desktop
