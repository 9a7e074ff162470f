/*
 * Passes each request for a platform part straight to another platform, so that a derived test
 * double can replace one part and leave the rest working as before.
 */
#pragma once

#include "platform/Platform.h"

namespace quillonix::testdoubles {

// A platform that hands every part over to another one: a test double
// overrides only the part it watches.
class ForwardingPlatform : public platform::Platform {
public:
    explicit ForwardingPlatform(platform::Platform& inner) : forwarded_(inner) {}

    platform::Accessibility& accessibility() override { return forwarded_.accessibility(); }
    platform::Events& events() override { return forwarded_.events(); }
    platform::WindowServer& windowServer() override { return forwarded_.windowServer(); }
    platform::Workspace& workspace() override { return forwarded_.workspace(); }
    platform::Screens& screens() override { return forwarded_.screens(); }
    platform::Pasteboard& pasteboard() override { return forwarded_.pasteboard(); }
    platform::ScreenCapturePermission& screenCapturePermission() override { return forwarded_.screenCapturePermission(); }
    platform::Processes& processes() override { return forwarded_.processes(); }
    platform::Clock& clock() override { return forwarded_.clock(); }
    // Handed over as a pointer, unlike the other parts, so a null from the inner platform reaches
    // the caller unchanged.
    platform::ApplicationActivity* applicationActivity() override { return forwarded_.applicationActivity(); }

private:
    // Not owned: the inner platform must outlive this object.
    platform::Platform& forwarded_;
};

} // namespace quillonix::testdoubles
