#pragma once

namespace quillonix::platform {

// The Screen Recording permission (accessibility trust is asked of the
// accessibility interface).
class ScreenCapturePermission {
public:
    virtual ~ScreenCapturePermission() = default;
    // CGPreflightScreenCaptureAccess: granted, without prompting.
    virtual bool preflight() = 0;
    // CGRequestScreenCaptureAccess: may prompt; answers whether granted.
    virtual bool request() = 0;
};

} // namespace quillonix::platform
