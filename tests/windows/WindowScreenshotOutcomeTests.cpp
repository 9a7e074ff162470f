/*
 * Checks what a capture attempt is turned into and how that result looks as JSON.
 * screenshotOutcome takes whether a screenshot is wanted, whether it is permitted, the captured
 * image if there is one and the window's bounds; its outcome holds an optional payload, a status,
 * a scale and the engine. The images are mostly noise, so pixels that are lost or shifted show in
 * a comparison. The JSON tests feed payloads and statuses straight to the two serialisers, without
 * a capture.
 */
#include "windows/WindowScreenshot.h"

#include "PngEncodingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <string>

namespace quillonix {
namespace {

using platform::PixelImage;
using platform::Rect;
using platform::Size;
using platform::makeRect;
using testing::base64Decoded;
using testing::decodePng;
using testing::noiseImage;

// Expected both when nothing was captured and when the image could not be encoded. StatusForms
// also pastes this text into a JSON string unescaped, so it must hold no quote or backslash.
const std::string noImageReason =
    "window screenshot capture returned no image; retry with --no-screenshot if accessibility state is sufficient.";
const std::string permissionReason =
    "Screen Recording permission is required for Quillonix Computer Use; grant permission or pass --no-screenshot "
    "to inspect accessibility state only.";

TEST(ScreenshotOutcome, ACapturedImageBecomesAPayloadThatDecodesToItsPixels) {
    // 160 by 100 pixels over a window of 80 by 50 points: 160 / 80 and 100 / 50 both give the
    // expected scale 2.0.
    const PixelImage image = noiseImage(160, 100, 4);
    const auto outcome =
        screenshotOutcome(true, true, CapturedImage{image, screenCaptureKitEngine}, makeRect(40, 30, 80, 50));
    ASSERT_TRUE(outcome.screenshot);
    const ScreenshotPayload& payload = *outcome.screenshot;
    EXPECT_EQ(payload.width, 160);
    EXPECT_EQ(payload.height, 100);
    EXPECT_EQ(payload.scale, 2.0);
    EXPECT_EQ(outcome.status, ScreenshotStatus{ScreenshotCaptured{}});
    EXPECT_EQ(outcome.scale, (Size{2.0, 2.0}));
    EXPECT_EQ(outcome.engine, std::optional<std::string>(screenCaptureKitEngine));
    const auto decoded = decodePng(base64Decoded(payload.data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image, image);
}

TEST(ScreenshotOutcome, ScalesAgainstTheWindowBounds) {
    struct Case {
        std::string name;
        Rect bounds;
        // One number from the width alone: 80 / 64 = 1.25 although the height gives 50 / 25 = 2.0.
        // A width below 1 counts as 1, so 0.5 and 0 both give 80.
        double payloadScale;
        // One factor per axis from the real bounds, so a width of 0.5 gives 80 / 0.5 = 160. A zero
        // on either side makes both factors 1.
        Size scale;
    };
    const Case cases[] = {
        {"uneven scales", makeRect(0, 0, 64, 25), 1.25, {1.25, 2.0}},
        {"a window narrower than a point", makeRect(0, 0, 0.5, 25), 80.0, {160.0, 2.0}},
        {"no width", makeRect(0, 0, 0, 25), 80.0, {1, 1}},
        {"no height", makeRect(0, 0, 64, 0), 1.25, {1, 1}},
    };
    for (const Case& c : cases) {
        const auto outcome = screenshotOutcome(true, true, CapturedImage{noiseImage(80, 50), windowListEngine}, c.bounds);
        ASSERT_TRUE(outcome.screenshot) << c.name;
        EXPECT_EQ(outcome.screenshot->scale, c.payloadScale) << c.name;
        EXPECT_EQ(outcome.scale, c.scale) << c.name;
    }
}

TEST(ScreenshotOutcome, WithoutAnImage) {
    const Rect bounds = makeRect(0, 0, 100, 100);
    // Two by two pixels at four bytes each need 16 bytes and only 3 are given, so no PNG can come
    // of it.
    const CapturedImage unencodable{PixelImage{2, 2, {1, 2, 3}}, windowListEngine};
    struct Case {
        std::string name;
        bool wanted;
        bool permitted;
        std::optional<CapturedImage> captured;
        ScreenshotOutcome expected;
    };
    // Not wanting a screenshot wins even with an image at hand. A failed encoding still reports
    // the engine that captured; the other failures have none to report.
    const Case cases[] = {
        {"not wanted", false, true, CapturedImage{noiseImage(4, 4), windowListEngine},
         {std::nullopt, ScreenshotSkipped{}, {1, 1}, std::nullopt}},
        {"not permitted", true, false, std::nullopt,
         {std::nullopt, ScreenshotFailed{permissionReason}, {1, 1}, std::nullopt}},
        {"nothing captured", true, true, std::nullopt,
         {std::nullopt, ScreenshotFailed{noImageReason}, {1, 1}, std::nullopt}},
        {"captured but not encodable", true, true, unencodable,
         {std::nullopt, ScreenshotFailed{noImageReason}, {1, 1}, windowListEngine}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenshotOutcome(c.wanted, c.permitted, c.captured, bounds), c.expected) << c.name;
    }
}

TEST(ScreenshotJSON, PayloadForms) {
    EXPECT_EQ(screenshotPayloadJSON(std::nullopt), nlohmann::json(nullptr));
    EXPECT_EQ(screenshotPayloadJSON(ScreenshotPayload{"iVBORw0KGgo=", 640, 400, 0.5}),
              nlohmann::json::parse(R"({"data":"iVBORw0KGgo=","format":"png","width":640,"height":400,"scale":0.5})"));
    // Sizes are integers on the wire, whatever the scale.
    const auto json = screenshotPayloadJSON(ScreenshotPayload{"", 3, 2, 1.0 / 3});
    // nlohmann compares 3 and 3.0 as equal, so only a check of the stored type can tell an integer
    // width.
    EXPECT_TRUE(json["width"].is_number_integer());
    EXPECT_TRUE(json["scale"].is_number_float());
}

TEST(ScreenshotJSON, StatusForms) {
    struct Case {
        std::string name;
        ScreenshotStatus status;
        std::optional<std::string> engine;
        std::string expected;
    };
    // The window number is the largest a 32-bit unsigned integer holds, and would come out
    // negative if it passed through a signed one. A failure without an engine says unknown, while
    // a skipped screenshot carries no metadata.
    const Case cases[] = {
        {"captured", ScreenshotCaptured{}, "screenCaptureKit",
         R"({"state":"captured","metadata":{"engine":"screenCaptureKit","windowId":4294967295}})"},
        {"skipped", ScreenshotSkipped{}, std::nullopt, R"({"state":"skipped","reason":"no_screenshot_flag"})"},
        {"skipped ignores the engine", ScreenshotSkipped{}, "cgWindowList",
         R"({"state":"skipped","reason":"no_screenshot_flag"})"},
        {"failed without engine", ScreenshotFailed{permissionReason}, std::nullopt,
         R"({"state":"failed","code":"screenshot_failed","message":")" + permissionReason +
             R"(","metadata":{"engine":"unknown","windowId":4294967295}})"},
        {"failed with engine", ScreenshotFailed{noImageReason}, "cgWindowList",
         R"({"state":"failed","code":"screenshot_failed","message":")" + noImageReason +
             R"(","metadata":{"engine":"cgWindowList","windowId":4294967295}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenshotStatusJSON(c.status, c.engine, 4294967295u), nlohmann::json::parse(c.expected)) << c.name;
    }
}

// A capture's pixel memory serves the next capture: a smaller frame taken
// after a larger one must hold only its own pixels and encode as a fresh
// one does.
TEST(ScreenshotOutcome, AFrameInTheMemoryOfALargerOneEncodesAsAFreshOne) {
    const Rect bounds = makeRect(0, 0, 70, 40);
    const PixelImage small = noiseImage(70, 40, 9);
    const ScreenshotOutcome fresh = screenshotOutcome(true, true, CapturedImage{small, windowListEngine}, bounds);
    {
        // 800 x 600 x 4 is 1,920,000 bytes, against 11,200 for the small frame. The block ends
        // before the take below so that this memory has been given back by then.
        CapturedImage large{noiseImage(800, 600, 4), windowListEngine};
        CapturedImage moved = std::move(large);  // the moved-from one gives back nothing
    }
    PixelImage reused{small.width, small.height, platform::PixelBufferPool::take(small.rgba.size())};
    ASSERT_TRUE(reused.isValid());
    std::copy(small.rgba.begin(), small.rgba.end(), reused.rgba.begin());
    const ScreenshotOutcome again =
        screenshotOutcome(true, true, CapturedImage{std::move(reused), windowListEngine}, bounds);
    EXPECT_EQ(again, fresh);
}

} // namespace
} // namespace quillonix
