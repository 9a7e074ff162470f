/*
 * Copies a rectangle of a viewable TrueColor window into an RGBA image with full alpha. A read
 * checks the window's attributes, sizes an XImage for the rectangle, lets the server write into a
 * shared memory segment and converts the result row by row; when no segment can be had, XGetImage
 * sends the pixels over the connection instead. The segment stays attached between reads and is
 * replaced only when a larger one is needed, so the caller's connection lock protects its contents
 * too. Each error trap ends before the next begins, because a trap holds a process-wide mutex and
 * a nested one would deadlock.
 */
#include "platform/linux/x11/X11ImageCapture.h"

#include "platform/ScreenshotTimings.h"
#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>

namespace quillonix::platform::linux_desktop {
namespace {

// Where one colour sits in a pixel: `shift` is its lowest bit, `maximum` the largest value it
// holds once shifted down. A zero maximum marks an empty mask.
struct Channel {
    int shift = 0;
    unsigned long maximum = 0;
};

// For the mask 0xF800 the loop stops at shift 11, and 0xF800 >> 11 gives a maximum of 31.
Channel channelOf(unsigned long mask) {
    Channel channel;
    // An empty mask has no set bit for the loop below to stop at.
    if (!mask) return channel;
    while (!((mask >> channel.shift) & 1UL)) ++channel.shift;
    channel.maximum = mask >> channel.shift;
    return channel;
}

// Stretches a channel of any width to 0..255, rounding down: with a maximum of 31, 31 becomes 255
// and 16 becomes 16 * 255 / 31 = 131.
std::uint8_t scaled(unsigned long pixel, const Channel& channel, unsigned long mask) {
    // Also keeps the division below from dividing by zero.
    if (!channel.maximum) return 0;
    return static_cast<std::uint8_t>(((pixel & mask) >> channel.shift) * 255 / channel.maximum);
}

// B, G, R, X to R, G, B, 255, a pixel at a time as one 32-bit word, which
// the compiler turns into vector shuffles: this runs over every pixel of
// every screenshot.
void swapRedAndBlue(const std::uint8_t* in, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        std::uint32_t pixel;
        // Copying through memcpy keeps the access valid whatever the alignment of the row.
        std::memcpy(&pixel, in, 4);
        if constexpr (std::endian::native == std::endian::little) {
            // The bytes 11 22 33 00 load as 0x00332211 and become 0xFF112233, which is stored as
            // 33 22 11 FF.
            pixel = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
        } else {
            // Here the first byte in memory is the highest of the word, so the same swap needs
            // other masks and alpha goes into the lowest byte.
            pixel = 0xFFu | ((pixel & 0xFF00u) << 16) | (pixel & 0xFF0000u) | ((pixel >> 16) & 0xFF00u);
        }
        std::memcpy(out, &pixel, 4);
    }
}

PixelImage converted(XImage* image) {
    const ScreenshotTimings::Scope timing(ScreenshotTimings::Phase::conversion);
    PixelImage result;
    result.width = image->width;
    result.height = image->height;
    // The last frame's memory, unless it is too small; every byte is written below.
    result.rgba =
        PixelBufferPool::take(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4);
    // The masks alone do not fix where the bytes lie; pixel size and byte order must match as well
    // before a row may be read as plain bytes.
    const bool common = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < image->height; ++y) {
        // Output rows are packed at width * 4 bytes, while source rows step by `bytes_per_line`,
        // which may include padding.
        std::uint8_t* out = &result.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) * 4];
        if (common) {
            // The usual 24-bit TrueColor layout: B, G, R, X in memory.
            const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) +
                             static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
            swapRedAndBlue(in, image->width, out);
            continue;
        }
        const Channel red = channelOf(image->red_mask);
        const Channel green = channelOf(image->green_mask);
        const Channel blue = channelOf(image->blue_mask);
        for (int x = 0; x < image->width; ++x, out += 4) {
            // XGetPixel deals with the image's byte order and pixel size, so the masks apply
            // directly to the value it returns.
            const unsigned long pixel = XGetPixel(image, x, y);
            out[0] = scaled(pixel, red, image->red_mask);
            out[1] = scaled(pixel, green, image->green_mask);
            out[2] = scaled(pixel, blue, image->blue_mask);
            out[3] = 255;
        }
    }
    return result;
}

// Other visual classes look colours up in a colormap, so their pixel values could not be converted
// from the masks alone.
bool isTrueColor(const XWindowAttributes& attributes) {
    return attributes.visual && attributes.visual->c_class == TrueColor;
}

std::optional<PixelImage> plainCapture(Display* display, Window window, int x, int y, int width, int height) {
    X11ErrorTrap trap(display);
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    // Asked before the image is looked at, so that an image is converted only when no error was
    // caught; the image is destroyed either way.
    const bool failed = trap.sync() != 0;
    if (!image) return std::nullopt;
    std::optional<PixelImage> result;
    if (!failed) result = converted(image);
    XDestroyImage(image);
    return result;
}

// Segments larger than this (a screen beyond 8K) are not kept.
constexpr std::size_t maximumSegmentBytes = std::size_t{256} << 20;

} // namespace

// `bytes` is the size asked for at creation and may exceed what the current image needs. The
// struct lives on the heap, so the address of `info` survives the move into `segment_`.
struct X11ImageReader::Segment {
    XShmSegmentInfo info{};
    std::size_t bytes = 0;
};

X11ImageReader::X11ImageReader(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

// Takes the connection's lock itself, so whoever destroys the reader must not be holding it.
X11ImageReader::~X11ImageReader() {
    if (!segment_) return;
    const auto lock = connection_->lock();
    releaseSegment();
}

// The server detaches first and the sync sees that request through; then our own mapping goes. The
// segment was marked for removal when it was made, so the last detach frees it.
void X11ImageReader::releaseSegment() {
    if (!segment_) return;
    {
        X11ErrorTrap trap(connection_->display());
        XShmDetach(connection_->display(), &segment_->info);
        trap.sync();
    }
    shmdt(segment_->info.shmaddr);
    segment_.reset();
}

// Makes `segment_` hold at least `bytes`, or returns false. A 1920 x 1080 image at 4 bytes a pixel
// needs 8,294,400 bytes, and every smaller read after it reuses that segment.
bool X11ImageReader::ensureSegment(std::size_t bytes) {
    if (segment_ && segment_->bytes >= bytes) return true;
    releaseSegment();
    if (sharedMemoryRefused_ || bytes > maximumSegmentBytes || !XShmQueryExtension(connection_->display())) {
        // Remembered for the reader's lifetime, so later reads go to the plain request without
        // trying again. Failures of shmget and shmat below are not remembered.
        sharedMemoryRefused_ = true;
        return false;
    }
    auto segment = std::make_unique<Segment>();
    segment->bytes = bytes;
    segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->info.shmid < 0) return false;
    void* address = shmat(segment->info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        // Nothing is attached yet, so without this removal the segment would outlive the process.
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        return false;
    }
    segment->info.shmaddr = static_cast<char*>(address);
    segment->info.readOnly = False;
    bool attached = false;
    {
        X11ErrorTrap trap(connection_->display());
        // XShmAttach only queues the request; a refusal by the server shows up as an error at the
        // sync.
        attached = XShmAttach(connection_->display(), &segment->info) && trap.sync() == 0;
    }
    // Once both sides are attached the segment can be removed: it stays
    // until the last detach, also if we die half way.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        // A server on another machine or in another IPC namespace.
        shmdt(address);
        sharedMemoryRefused_ = true;
        return false;
    }
    segment_ = std::move(segment);
    return true;
}

std::optional<PixelImage> X11ImageReader::read(XWindowId window, int x, int y, int width, int height) {
    if (!connection_ || width <= 0 || height <= 0) return std::nullopt;
    Display* display = connection_->display();
    XWindowAttributes attributes{};
    {
        X11ErrorTrap trap(display);
        const Status got = XGetWindowAttributes(display, window, &attributes);
        if (trap.sync() != 0 || !got || attributes.map_state != IsViewable || !isTrueColor(attributes)) {
            return std::nullopt;
        }
    }
    // Needed only to create the image; the kept segment's own info replaces it before the server
    // is asked for pixels.
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                    nullptr, &info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image) {
        std::optional<PixelImage> result;
        // Uses the row length Xlib chose, padding included, rather than width times pixel size.
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        if (ensureSegment(bytes)) {
            // The image was sized before the segment existed: point it there.
            image->data = segment_->info.shmaddr;
            image->obdata = reinterpret_cast<char*>(&segment_->info);
            X11ErrorTrap trap(display);
            const Bool got = XShmGetImage(display, window, image, x, y, AllPlanes);
            if (trap.sync() == 0 && got) result = converted(image);
        }
        // The memory belongs to `segment_`, so the image gives up both pointers before it is
        // destroyed.
        image->data = nullptr;
        image->obdata = nullptr;
        XDestroyImage(image);
        if (result || segment_) return result;  // with shared memory, a failed read is the window's fault
    }
    // Reached when Xlib could not create the shared image or no segment was available.
    return plainCapture(display, window, x, y, width, height);
}

} // namespace quillonix::platform::linux_desktop
