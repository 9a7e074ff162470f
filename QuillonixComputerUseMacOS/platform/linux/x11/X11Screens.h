#pragma once

#include "platform/Screens.h"
#include "platform/linux/x11/X11Connection.h"

#include <memory>

namespace quillonix::platform::linux_desktop {

// The screens of an X11 display: its RandR monitors, the primary one first,
// each numbered by its first output; without RandR the whole root window is
// one screen numbered 1. The visible frame is the part of the monitor inside
// the window manager's work area (_NET_WORKAREA of the current desktop), the
// whole monitor without one. Pixels are points: the backing scale is 1.
class X11Screens final : public Screens {
public:
    // With no connection there are no screens.
    explicit X11Screens(std::shared_ptr<X11Connection> connection);

    std::vector<ScreenInfo> screens() override;
    // The screen holding the centre of the active window, else the first.
    std::optional<ScreenInfo> mainScreen() override;
    Rect displayBounds(std::uint32_t displayNumber) override;

private:
    struct Monitor {
        Rect frame;  // top-left root coordinates
        Rect visibleFrame;
        std::uint32_t number = 0;
    };
    std::vector<Monitor> monitors();
    static std::vector<ScreenInfo> reported(const std::vector<Monitor>& monitors);

    std::shared_ptr<X11Connection> connection_;
};

} // namespace quillonix::platform::linux_desktop
