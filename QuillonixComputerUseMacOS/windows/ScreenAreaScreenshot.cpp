/*
 * Answers a screenshot request by settling on one rectangle in screen points, reading its pixels
 * from the window server and returning them as a size-bounded PNG in base64 JSON. The rectangle is
 * the caller's own, one placed relative to an app's window, that window's bounds, or the union of
 * the displays. Parameters and the window are settled before the size limit, and that before the
 * capture permission, so a bad request is reported as such even when permission is missing too.
 * Failures leave as coded ProviderErrors.
 */
#include "windows/ScreenAreaScreenshot.h"

#include "platform/Platform.h"
#include "platform/ScreenCapturePermission.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "windows/AppDiscovery.h"
#include "windows/Base64.h"
#include "windows/WindowCapture.h"
#include "windows/WindowRecovery.h"
#include "windows/WindowScreenshot.h"

#include <cmath>

namespace quillonix {
namespace {

using json = nlohmann::json;

// The area a screenshot may cover at most: a larger one is refused before
// any pixels are read (the observation's budget is about a million).
constexpr double largestScreenshotArea = 64.0 * 1024 * 1024;

// Reads the four numbers without knowing what they are relative to; take() decides whether the
// origin is a window's corner or the screen's.
std::optional<platform::Rect> requestedArea(const JSONObject& params) {
    const std::optional<double> x = numberIfPresent(params, "x");
    const std::optional<double> y = numberIfPresent(params, "y");
    const std::optional<double> width = numberIfPresent(params, "width");
    const std::optional<double> height = numberIfPresent(params, "height");
    // All or nothing: none given means no rectangle was asked for, while one to three is an error
    // rather than being filled in with defaults.
    const int given = int(x.has_value()) + int(y.has_value()) + int(width.has_value()) + int(height.has_value());
    if (given == 0) return std::nullopt;
    if (given != 4) throw ProviderError::coded("invalid_argument", "a screenshot area needs x, y, width and height");
    for (const double value : {*x, *y, *width, *height}) {
        // Negative x and y pass, since a display can lie left of or above the origin. NaN needs
        // the isfinite test, because it would compare false against the limit.
        if (!std::isfinite(value) || std::fabs(value) > 1e6) {
            throw ProviderError::coded("invalid_argument", "screenshot area is out of range");
        }
    }
    // Zero and negative sizes get through the range check above and are stopped here.
    if (*width < 1 || *height < 1) {
        throw ProviderError::coded("invalid_argument", "a screenshot area must be at least 1 point wide and high");
    }
    return platform::makeRect(*x, *y, *width, *height);
}

// Every display's rectangle together, in global top-left points.
platform::Rect wholeScreen(platform::Screens& screens) {
    std::optional<platform::Rect> all;
    for (const platform::ScreenInfo& screen : screens.screens()) {
        if (!screen.displayNumber) continue;
        const platform::Rect bounds = screens.displayBounds(*screen.displayNumber);
        if (bounds.size.width <= 0 || bounds.size.height <= 0) continue;
        if (!all) {
            all = bounds;
            continue;
        }
        // Grows the union by edges, not sizes. Displays (0, 0, 1440, 900) and (-1920, 0, 1920,
        // 1080) give left -1920, top 0, right 1440 and bottom 1080, so (-1920, 0, 3360, 1080).
        const double left = std::min(all->origin.x, bounds.origin.x);
        const double top = std::min(all->origin.y, bounds.origin.y);
        const double right = std::max(all->origin.x + all->size.width, bounds.origin.x + bounds.size.width);
        const double bottom = std::max(all->origin.y + all->size.height, bounds.origin.y + bounds.size.height);
        all = platform::makeRect(left, top, right - left, bottom - top);
    }
    // Without display numbers the window server clips to what it has.
    return all.value_or(platform::makeRect(0, 0, 16384, 16384));
}

json screenAreaJSON(const platform::Rect& rect) {
    return {{"x", rect.origin.x}, {"y", rect.origin.y}, {"width", rect.size.width}, {"height", rect.size.height}};
}

} // namespace

// Both arguments are kept as references, so they must outlive this object.
ScreenAreaScreenshot::ScreenAreaScreenshot(platform::Platform& platform, AppDiscovery& apps)
    : platform_(platform), apps_(apps) {}

json ScreenAreaScreenshot::take(const JSONObject& params) {
    const std::optional<platform::Rect> asked = requestedArea(params);
    platform::Rect area;
    std::optional<std::uint32_t> windowId;
    if (params.contains("app")) {
        const AppDescriptor app = apps_.resolveApp(requiredString(params, "app"));
        const std::optional<std::uint32_t> requestedId = requestedWindowId(params);
        const std::optional<std::int64_t> requestedIndex = requestedWindowIndex(params);
        // The empty last argument means no window image is taken here; only the window's id and
        // bounds are used, and the pixels are read from the screen further down.
        std::optional<WindowCapture> window = WindowCapture::resolve(
            WindowCapture::candidates(platform_.windowServer(), app.pid), app.name, requestedId, requestedIndex, {});
        if (!window) throw ProviderError::coded("window_not_found", "app '" + app.name + "' has no on-screen window");
        // Only a boolean true restores the window; a value of another type is ignored, not
        // refused.
        if (const auto restore = params.find("restoreWindow");
            restore != params.end() && restore->second.isBool() && std::get<bool>(restore->second.value)) {
            WindowRecovery(platform_).recoverWindow(app, window->windowId, window->bounds);
        }
        windowId = window->windowId;
        area = window->bounds;
        if (asked) {
            // A window at (200, 100) asked for (10, 20, 300, 150) gives (210, 120, 300, 150). The
            // result is not clipped to the window.
            area = platform::makeRect(window->bounds.origin.x + asked->origin.x, window->bounds.origin.y + asked->origin.y,
                                      asked->size.width, asked->size.height);
        }
    } else {
        area = asked.value_or(wholeScreen(platform_.screens()));
    }
    // The limit itself is allowed: 8192 by 8192 is exactly 67,108,864 and passes.
    if (area.size.width * area.size.height > largestScreenshotArea) {
        throw ProviderError::coded("invalid_argument", "screenshot area is out of range");
    }
    if (!platform_.screenCapturePermission().preflight()) {
        throw ProviderError::coded("permission_denied",
                                   "Screen Recording permission is required for Quillonix Computer Use screenshots");
    }
    const std::optional<platform::PixelImage> image = platform_.windowServer().createScreenImage(area);
    // No image, an invalid image and a failed encoding all end as the one error below. A PNG
    // exists only if the image does, so the answer can dereference both.
    const std::optional<BoundedPNG> png = image && image->isValid() ? boundedPngData(*image) : std::nullopt;
    if (!png) {
        throw ProviderError::coded("accessibility_error", "the screen area could not be read (is it on a screen?)");
    }
    // The scale is PNG width over captured width: an image 3000 wide shrunk to 1500 reports 0.5.
    json answer = {
        {"screenshot",
         {{"data", base64Encoded(png->data)},
          {"format", "png"},
          {"width", png->width},
          {"height", png->height},
          {"scale", png->width / std::max(1.0, static_cast<double>(image->width))}}},
        // What was read: the asked area as far as it lies on the screen.
        {"area", screenAreaJSON(platform::makeRect(area.origin.x, area.origin.y, image->width, image->height))},
    };
    if (windowId) answer["windowId"] = *windowId;
    return answer;
}

} // namespace quillonix
