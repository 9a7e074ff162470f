/*
 * Turns the result of a window capture into an outcome of payload, status, scale and engine, and
 * renders the payload and status as JSON. An unwanted screenshot is skipped, a captured image that
 * encodes to a PNG is a success, and everything else is a failure with a reason. The status is a
 * variant, so its JSON is chosen by the type it holds.
 */
#include "windows/WindowScreenshot.h"

#include "platform/ScreenshotTimings.h"
#include "windows/Base64.h"

#include <algorithm>

namespace quillonix {
namespace {

constexpr const char* noImageReason =
    "window screenshot capture returned no image; retry with --no-screenshot if accessibility state is sufficient.";
constexpr const char* permissionReason =
    "Screen Recording permission is required for Quillonix Computer Use; grant permission or pass "
    "--no-screenshot to inspect accessibility state only.";

// One lambda per status case for std::visit.
template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Lets Overloaded{...} deduce its base classes from the lambdas it is given.
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

// The permitted flag never blocks a capture here; it only picks the failure message.
ScreenshotOutcome screenshotOutcome(bool wanted, bool permitted, const std::optional<CapturedImage>& captured,
                                    const platform::Rect& bounds) {
    if (!wanted) {
        return ScreenshotOutcome{std::nullopt, ScreenshotSkipped{}, platform::Size{1, 1}, std::nullopt};
    }
    // When encoding yields nothing, control falls through to the failure below, which still names
    // the engine that took the image.
    if (captured) {
        if (std::optional<BoundedPNG> png = boundedPngData(captured->image)) {
            const double boundsWidth = bounds.width();
            const double boundsHeight = bounds.height();
            // Bounds 800 points wide with a PNG 1600 wide give scale 2. The divisor is at least 1
            // here, whereas the per-axis scale below uses the exact bounds and falls back to 1 by
            // 1 if either side is not positive.
            ScreenshotPayload payload{{}, png->width, png->height, png->width / std::max(1.0, boundsWidth)};
            {
                // The inner block ends the timing scope right after the encoding, so nothing else
                // counts towards the base64 phase.
                const platform::ScreenshotTimings::Scope timing(platform::ScreenshotTimings::Phase::base64);
                payload.data = base64Encoded(png->data);
            }
            const platform::Size scale = boundsWidth > 0 && boundsHeight > 0
                                             ? platform::Size{png->width / boundsWidth, png->height / boundsHeight}
                                             : platform::Size{1, 1};
            return ScreenshotOutcome{std::move(payload), ScreenshotCaptured{}, scale, captured->engine};
        }
    }
    return ScreenshotOutcome{std::nullopt, ScreenshotFailed{permitted ? noImageReason : permissionReason},
                             platform::Size{1, 1},
                             captured ? std::optional<std::string>(captured->engine) : std::nullopt};
}

nlohmann::json screenshotPayloadJSON(const std::optional<ScreenshotPayload>& payload) {
    // The explicit temporary copy selects the rvalue overload; passing the parameter itself would
    // call this function again without end.
    return screenshotPayloadJSON(std::optional<ScreenshotPayload>(payload));
}

// Moves the text out of the caller's payload, which should not be read for its data afterwards. No
// payload becomes JSON null.
nlohmann::json screenshotPayloadJSON(std::optional<ScreenshotPayload>&& payload) {
    if (!payload) {
        return nullptr;
    }
    // Member by member: an initialiser list would copy the text.
    nlohmann::json json = nlohmann::json::object();
    json["data"] = std::move(payload->data);
    json["format"] = "png";
    json["width"] = payload->width;
    json["height"] = payload->height;
    json["scale"] = payload->scale;
    return json;
}

nlohmann::json screenshotStatusJSON(const ScreenshotStatus& status, const std::optional<std::string>& engine,
                                    std::uint32_t windowId) {
    // Shared by the captured and failed answers; a skipped one carries no metadata, as no capture
    // took place.
    const nlohmann::json metadata{{"engine", engine.value_or("unknown")}, {"windowId", windowId}};
    return std::visit(Overloaded{
                          [&](const ScreenshotCaptured&) {
                              return nlohmann::json{{"state", "captured"}, {"metadata", metadata}};
                          },
                          [](const ScreenshotSkipped&) {
                              return nlohmann::json{{"state", "skipped"}, {"reason", "no_screenshot_flag"}};
                          },
                          [&](const ScreenshotFailed& failed) {
                              return nlohmann::json{{"state", "failed"},
                                                    {"code", "screenshot_failed"},
                                                    {"message", failed.reason},
                                                    {"metadata", metadata}};
                          },
                      },
                      status);
}

} // namespace quillonix
