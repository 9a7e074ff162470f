#include "windows/WindowScreenshot.h"

#include "platform/ScreenshotTimings.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "windows/BlockingAsync.h"
#include "windows/ScreenCaptureConfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quillonix {
namespace {

using EngineImage = std::optional<platform::PixelImage>;

// Read on every capture: the agent sets it at start, and anything but exactly
// "1" keeps the engine off.
bool engineSwitchOn() {
    const char* value = std::getenv(screenCaptureEngineSwitch);
    return value != nullptr && std::string_view(value) == "1";
}

std::exception_ptr engineError(const platform::CaptureError& error) {
    return std::make_exception_ptr(std::runtime_error(error.description));
}

} // namespace

WindowScreenshotCapture::WindowScreenshotCapture(platform::Platform& platform) : platform_(platform) {}

std::optional<CapturedImage> WindowScreenshotCapture::captureImage(std::uint32_t windowId,
                                                                   const platform::Rect& bounds) {
    const platform::ScreenshotTimings::Scope timing(platform::ScreenshotTimings::Phase::capture);
    if (engineSwitchOn() && platform_.windowServer().hasCaptureEngine()) {
        if (EngineImage image = captureWithEngine(windowId, bounds)) {
            return CapturedImage{std::move(*image), screenCaptureKitEngine};
        }
    }
    const unsigned options = platform::windowimage::boundsIgnoreFraming | platform::windowimage::bestResolution;
    if (EngineImage image = platform_.windowServer().createWindowImage(windowId, options)) {
        return CapturedImage{std::move(*image), windowListEngine};
    }
    return std::nullopt;
}

std::optional<platform::PixelImage> WindowScreenshotCapture::captureWithEngine(std::uint32_t windowId,
                                                                              const platform::Rect& bounds) {
    // The configuration is settled here, on the request thread, so the
    // completions below touch nothing but the window server that calls them.
    platform::Screens& screens = platform_.screens();
    const double backingScale =
        ScreenCaptureConfiguration::backingScaleFactor(bounds, screens.screens(), screens.mainScreen());
    const platform::CaptureConfiguration configuration = ScreenCaptureConfiguration::forWindow(bounds, backingScale);
    platform::WindowServer& server = platform_.windowServer();

    BlockingAsync::Operation<EngineImage> operation = [&server, windowId, configuration](
                                                          std::stop_token stop,
                                                          BlockingAsync::Completion<EngineImage> complete) {
        server.getShareableContent([&server, windowId, configuration, stop, complete](
                                       platform::ShareableContentOutcome content) {
            if (const auto* error = std::get_if<platform::CaptureError>(&content)) {
                complete(engineError(*error));
                return;
            }
            const auto& windows = std::get<platform::ShareableContent>(content).windows;
            const bool offered = std::any_of(windows.begin(), windows.end(), [windowId](const auto& window) {
                return window.windowId == windowId;
            });
            // Nobody waits any more once stop is requested: do not start a
            // capture whose image would be thrown away.
            if (!offered || stop.stop_requested()) {
                complete(EngineImage{});
                return;
            }
            server.captureWindowImage(windowId, configuration, [complete](platform::CaptureOutcome outcome) {
                if (const auto* error = std::get_if<platform::CaptureError>(&outcome)) {
                    complete(engineError(*error));
                    return;
                }
                complete(EngineImage{std::move(std::get<platform::PixelImage>(outcome))});
            });
        });
    };
    try {
        return BlockingAsync::run<EngineImage>(screenCaptureKitWait, operation);
    } catch (...) {
        // Engine errors and the timeout alike: the window-list image is next.
        return std::nullopt;
    }
}

} // namespace quillonix
