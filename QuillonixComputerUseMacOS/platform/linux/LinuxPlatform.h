#pragma once

#include "platform/Platform.h"

#include <memory>
#include <string>
#include <variant>

namespace quillonix::platform::linux_desktop {

// The platform aggregate over a real X11 desktop: accessibility from the
// AT-SPI2 bus, windows, screens and applications from the X server and its
// EWMH window manager, input through XTest, and the CLIPBOARD selection as
// the pasteboard.
class LinuxPlatform final : public Platform {
public:
    // Connects to the display (an empty name means $DISPLAY) and to its
    // accessibility bus; on failure, one line saying which was missing.
    static std::variant<std::unique_ptr<LinuxPlatform>, std::string> connect(const std::string& displayName);
    ~LinuxPlatform() override;

    Accessibility& accessibility() override;
    Events& events() override;
    WindowServer& windowServer() override;
    Workspace& workspace() override;
    Screens& screens() override;
    Pasteboard& pasteboard() override;
    ScreenCapturePermission& screenCapturePermission() override;
    Processes& processes() override;
    Clock& clock() override;
    ApplicationActivity* applicationActivity() override;
    void leaveSettingsAsFound() override;

    // The display's name as the connection resolved it (":1").
    const std::string& displayName() const;

private:
    struct Parts;
    explicit LinuxPlatform(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

} // namespace quillonix::platform::linux_desktop
