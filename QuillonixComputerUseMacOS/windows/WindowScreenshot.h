#pragma once

#include "platform/Geometry.h"
#include "platform/PixelImage.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillonix {

inline constexpr const char* screenCaptureEngineSwitch = "QUILLONIX_COMPUTER_USE_SCK_SCREENSHOTS";
inline constexpr const char* screenCaptureKitEngine = "screenCaptureKit";
inline constexpr const char* windowListEngine = "cgWindowList";
inline constexpr std::chrono::milliseconds screenCaptureKitWait{3000};

// The pixels of one capture and the engine that produced them. The pixel
// memory goes back to PixelBufferPool when the capture is done with.
struct CapturedImage {
    platform::PixelImage image;
    std::string engine;  // screenCaptureKitEngine or windowListEngine

    CapturedImage() = default;
    CapturedImage(platform::PixelImage image, std::string engine)
        : image(std::move(image)), engine(std::move(engine)) {}
    CapturedImage(const CapturedImage&) = default;
    CapturedImage(CapturedImage&&) = default;
    CapturedImage& operator=(const CapturedImage&) = default;
    CapturedImage& operator=(CapturedImage&&) = default;
    ~CapturedImage() { platform::PixelBufferPool::giveBack(std::move(image.rgba)); }

    bool operator==(const CapturedImage&) const = default;
};

// A complete PNG file and the pixel size it was encoded at.
struct BoundedPNG {
    std::vector<std::uint8_t> data;
    int width = 0;
    int height = 0;
    bool operator==(const BoundedPNG&) const = default;
};

// What a snapshot carries and the client receives.
struct ScreenshotPayload {
    std::string data;  // the PNG in Base64
    int width = 0;
    int height = 0;
    double scale = 1;  // PNG pixels per point of window width
    bool operator==(const ScreenshotPayload&) const = default;
};

struct ScreenshotCaptured {
    bool operator==(const ScreenshotCaptured&) const = default;
};
struct ScreenshotSkipped {
    bool operator==(const ScreenshotSkipped&) const = default;
};
struct ScreenshotFailed {
    std::string reason;
    bool operator==(const ScreenshotFailed&) const = default;
};
using ScreenshotStatus = std::variant<ScreenshotCaptured, ScreenshotSkipped, ScreenshotFailed>;

// The four screenshot fields of a snapshot.
struct ScreenshotOutcome {
    std::optional<ScreenshotPayload> screenshot;
    ScreenshotStatus status;
    platform::Size scale{1, 1};
    std::optional<std::string> engine;
    bool operator==(const ScreenshotOutcome&) const = default;
};

// Captures one window-server window: the capture engine first when the engine
// switch is on, behind a bounded wait, then the window-list image.
class WindowScreenshotCapture {
public:
    explicit WindowScreenshotCapture(platform::Platform& platform);

    // An image of the window, or nothing; never fails. `bounds` are the
    // window's bounds in points, as the window list reports them.
    std::optional<CapturedImage> captureImage(std::uint32_t windowId, const platform::Rect& bounds);

private:
    std::optional<platform::PixelImage> captureWithEngine(std::uint32_t windowId, const platform::Rect& bounds);

    platform::Platform& platform_;
};

// The image as a PNG of at most 900,000 bytes, downscaled as needed; over the
// budget only when even the smallest attempt is. Nothing when the image
// cannot be encoded at all.
std::optional<BoundedPNG> boundedPngData(const platform::PixelImage& image);

// The snapshot's screenshot fields from whether a screenshot was wanted,
// whether it was permitted, and what the capture produced.
ScreenshotOutcome screenshotOutcome(bool wanted, bool permitted, const std::optional<CapturedImage>& captured,
                                    const platform::Rect& bounds);

// The payload as the client receives it; JSON null when absent. The second
// form moves the Base64 text into the JSON instead of copying it.
nlohmann::json screenshotPayloadJSON(const std::optional<ScreenshotPayload>& payload);
nlohmann::json screenshotPayloadJSON(std::optional<ScreenshotPayload>&& payload);

// The status as the client receives it; `engine` absent reads "unknown".
nlohmann::json screenshotStatusJSON(const ScreenshotStatus& status, const std::optional<std::string>& engine,
                                    std::uint32_t windowId);

} // namespace quillonix
