#pragma once

#include "platform/ScreenCapturePermission.h"
#include "platform/linux/x11/X11Connection.h"

#include <memory>

namespace quillonix::platform::linux_desktop {

// Screen capture on X11 needs no grant: it is allowed exactly when the
// display hands back pixels, which is what both calls find out. There is
// nothing to prompt for.
class X11ScreenCapturePermission final : public ScreenCapturePermission {
public:
    explicit X11ScreenCapturePermission(std::shared_ptr<X11Connection> connection);

    bool preflight() override;
    bool request() override;

private:
    std::shared_ptr<X11Connection> connection_;
};

} // namespace quillonix::platform::linux_desktop
