/*
 * Serves eight platform interfaces from one simulated desktop, so a change made through one can be
 * seen through the others; only the clock is a separate object.
 */
#pragma once

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <memory>

namespace quillonix::platform::simulated {

// The platform aggregate over one simulated desktop and a clock.
class SimulatedPlatform final : public Platform {
public:
    // Neither pointer may be null, as the accessors dereference them unchecked.
    SimulatedPlatform(std::shared_ptr<SimulatedDesktop> desktop, std::unique_ptr<Clock> clock);

    Accessibility& accessibility() override { return *desktop_; }
    Events& events() override { return *desktop_; }
    WindowServer& windowServer() override { return *desktop_; }
    Workspace& workspace() override { return *desktop_; }
    Screens& screens() override { return *desktop_; }
    Pasteboard& pasteboard() override { return *desktop_; }
    ScreenCapturePermission& screenCapturePermission() override { return *desktop_; }
    Processes& processes() override { return *desktop_; }
    Clock& clock() override { return *clock_; }

    SimulatedDesktop& desktop() { return *desktop_; }
    // Copy the returned pointer to keep the desktop alive beyond this platform; the reference
    // itself ends with it.
    const std::shared_ptr<SimulatedDesktop>& sharedDesktop() const { return desktop_; }

private:
    std::shared_ptr<SimulatedDesktop> desktop_;
    std::unique_ptr<Clock> clock_;
};

} // namespace quillonix::platform::simulated
