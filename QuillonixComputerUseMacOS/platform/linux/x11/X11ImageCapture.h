#pragma once

#include "platform/PixelImage.h"
#include "platform/linux/x11/X11Connection.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace quillonix::platform::linux_desktop {

// Reads pixels of viewable windows. Shared memory first: the segment is made
// and attached once and kept for later reads, since setting one up (and the
// server's first touch of it) costs far more than the read itself. The plain
// request serves when the server offers no shared memory or refuses it.
class X11ImageReader {
public:
    explicit X11ImageReader(std::shared_ptr<X11Connection> connection);
    ~X11ImageReader();
    X11ImageReader(const X11ImageReader&) = delete;
    X11ImageReader& operator=(const X11ImageReader&) = delete;

    // A rectangle of the window in its own coordinates; the rectangle must
    // lie inside the window and on the screen. Nothing when the window
    // cannot be read (gone, unmapped: the server answers BadMatch). Callers
    // hold the connection's lock.
    std::optional<PixelImage> read(XWindowId window, int x, int y, int width, int height);

private:
    bool ensureSegment(std::size_t bytes);
    void releaseSegment();

    std::shared_ptr<X11Connection> connection_;
    struct Segment;
    std::unique_ptr<Segment> segment_;
    bool sharedMemoryRefused_ = false;
};

} // namespace quillonix::platform::linux_desktop
