#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiX11Windows.h"

#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// Applications with windows but no accessibility tree: started before the
// accessibility switch was on (Chromium-based ones), or never offering one
// (xterm, applications run with NO_AT_BRIDGE). Such an application still has
// windows, pixels and an input queue, so it reads as an application whose
// windows are its X11 windows: each with its number, frame and title, no
// children, and a description that says why there is nothing inside and what
// to do. The agent can then look at its screenshot and act by coordinates.
class AtspiTreelessWindows {
public:
    static constexpr const char* explanation =
        "no accessibility tree: this application does not expose its controls (it started before accessibility "
        "was switched on, or it has none); use the screenshot and x/y coordinates, or restart it to read its "
        "controls (Chromium and Electron apps with --force-renderer-accessibility)";

    explicit AtspiTreelessWindows(AtspiX11Windows& x11) : x11_(x11) {}

    // Whether `pid` has a window on screen.
    bool hasWindows(int pid);
    std::optional<AXElement> focusedWindow(int pid);
    // The viewable window of `pid` on top at a root point.
    std::optional<AXElement> windowAt(int pid, Point point);

    AXResult<AttributeValue> readApplication(int pid, const std::string& attribute);
    AXResult<AttributeValue> readWindow(const AtspiElement& window, const std::string& attribute);
    std::vector<std::string> applicationAttributeNames(int pid);
    static std::vector<std::string> windowAttributeNames();
    // Raising and minimising go to the window manager.
    AXStatus setWindowState(const AtspiElement& window, const std::string& attribute, const AttributeValue& value);

private:
    std::vector<AtspiX11Windows::Client> windowsOf(int pid);
    std::optional<AtspiX11Windows::Client> client(const AtspiElement& window);
    static AXElement element(int pid, XWindowId window);

    AtspiX11Windows& x11_;
};

} // namespace quillonix::platform::linux_desktop
