#pragma once

#include "platform/PixelImage.h"
#include "platform/linux/X11Connection.h"

#include <optional>

namespace quillonix::platform::linux_desktop {

// The pixels of a rectangle of a viewable window, in the window's own
// coordinates; the rectangle must lie inside the window and on the screen.
// Shared memory first (one copy inside the server), the plain request when
// the server offers no shared memory or refuses it. Nothing when the window
// cannot be read (gone, unmapped: the server answers BadMatch). Callers hold
// the connection's lock.
std::optional<PixelImage> captureWindowArea(X11Connection& connection, XWindowId window, int x, int y, int width,
                                            int height);

} // namespace quillonix::platform::linux_desktop
