#pragma once

namespace quillonix::platform {

class Accessibility;
class Events;
class WindowServer;
class Workspace;
class Screens;
class Pasteboard;
class ScreenCapturePermission;
class Processes;
class Clock;
class ApplicationActivity;

// The only door to the desktop. Everything above platform/ reaches the
// accessibility API, input events, windows, screens, the pasteboard and child
// processes through these narrow interfaces; which desktop answers is decided
// once, at start-up.
class Platform {
public:
    virtual ~Platform() = default;
    virtual Accessibility& accessibility() = 0;
    virtual Events& events() = 0;
    virtual WindowServer& windowServer() = 0;
    virtual Workspace& workspace() = 0;
    virtual Screens& screens() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual ScreenCapturePermission& screenCapturePermission() = 0;
    virtual Processes& processes() = 0;
    virtual Clock& clock() = 0;
    // Nothing on a desktop whose applications send no change notices: an
    // observation after an action is then taken at once.
    virtual ApplicationActivity* applicationActivity() { return nullptr; }
    // Puts back the desktop settings the platform changed to do its work
    // (the accessibility switch). Called at every clean ending; later calls
    // do nothing.
    virtual void leaveSettingsAsFound() {}
};

} // namespace quillonix::platform
