#pragma once

#include "platform/WindowServer.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11ImageCapture.h"
#include "platform/CompletionQueue.h"

#include <memory>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// Window layers as the logic ranks them; normal, dialog and unmarked windows
// are on 0.
namespace x11layer {
inline constexpr int desktop = -2147483623;
inline constexpr int normal = 0;
inline constexpr int floating = 3;  // kept above others (_NET_WM_STATE_ABOVE, toolbars, utilities)
inline constexpr int dock = 20;
inline constexpr int notification = 25;
inline constexpr int popUpMenu = 101;
} // namespace x11layer

// The layer of a managed window from its _NET_WM_WINDOW_TYPE and
// _NET_WM_STATE atom names (the first type the window lists that we know wins).
int windowLayer(const std::vector<std::string>& types, const std::vector<std::string>& states);

// The window server of an X11 desktop with an EWMH window manager: the
// managed windows of _NET_CLIENT_LIST_STACKING as window records, and window
// images read back from the server.
//
// Records: the owner is the process of the client that created the window,
// as the server knows it (X-Resource), else the window's _NET_WM_PID (a window
// without either has no owner key); the number is the client window's id; the bounds are those
// of the window manager's frame, title bar included, in root coordinates;
// on screen means viewable (a minimised window, or one on another
// workspace, is unmapped).
//
// Images are of that frame and only of what is visible of it, with the
// application's open menus and popups above it drawn over it as a person
// sees them: without a compositor, parts covered by other windows come back
// as whatever the server holds (black on Xvfb), and parts off the screen
// are transparent.
//
// The capture engine with stream configurations does not exist here: both of
// its calls complete with an error, and callers fall back to
// createWindowImage.
class X11WindowServer final : public WindowServer {
public:
    // With no connection, every call answers nothing.
    explicit X11WindowServer(std::shared_ptr<X11Connection> connection);
    ~X11WindowServer() override;

    std::optional<nlohmann::json> copyWindowInfo(unsigned options, std::uint32_t relativeToWindow) override;
    std::optional<PixelImage> createWindowImage(std::uint32_t windowId, unsigned imageOptions) override;
    // The root window's pixels in the area, as far as it lies on the screen.
    std::optional<PixelImage> createScreenImage(const Rect& area) override;
    bool hasCaptureEngine() const override { return false; }
    void getShareableContent(std::function<void(ShareableContentOutcome)> completion) override;
    void captureWindowImage(std::uint32_t windowId, const CaptureConfiguration& configuration,
                            std::function<void(CaptureOutcome)> completion) override;

private:
    std::optional<nlohmann::json> record(XWindowId window, unsigned options);
    std::vector<XWindowId> managedWindowsFrontToBack();
    std::vector<std::string> atomNames(const std::vector<XAtomId>& atoms);
    // The part `part` (root coordinates) of a window whose area is `area`.
    std::optional<PixelImage> readPart(XWindowId window, const Rect& area, const Rect& part);

    std::shared_ptr<X11Connection> connection_;
    X11ImageReader reader_;  // after the connection: detaches before it closes
    CompletionQueue completions_;
};

} // namespace quillonix::platform::linux_desktop
