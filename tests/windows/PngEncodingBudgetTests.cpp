#include "windows/AreaResampling.h"
#include "windows/PngBudget.h"
#include "windows/PngEncoding.h"
#include "windows/WindowScreenshot.h"

#include "PngEncodingTestSupport.h"
#include "platform/simulated/WindowPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using platform::PixelImage;
using Size = PngBudget::PixelSize;
using testing::decodePng;
using testing::noiseImage;

TEST(PngBudget, DownscaleSizes) {
    struct Case {
        int width;
        int height;
        std::vector<Size> expected;
    };
    const Case cases[] = {
        // Scales 0.5, 0.425, 0.36125, 0.3070625, 0.261003125; 1600 x 0.36125
        // is 577.99..., which truncates to 577.
        {2560, 1600, {{1280, 800}, {1088, 680}, {924, 577}, {786, 491}, {668, 417}}},
        // Already within 1280 pixels: the first attempt is at its own size.
        {1280, 800, {{1280, 800}, {1088, 680}, {924, 577}, {786, 491}, {668, 417}, {567, 354}, {482, 301},
                     {410, 256}, {348, 217}}},
        // Exactly 5120 starts at exactly 0.25; one pixel more starts below it.
        {5120, 100, {{1280, 25}}},
        {100, 5120, {{25, 1280}}},
        {5121, 100, {}},
        // Nothing shrinks below one pixel.
        {1, 1, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
        {3000, 2, {{1280, 1}, {1088, 1}, {924, 1}, {786, 1}}},
        {0, 10, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PngBudget::downscaleSizes(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST(PngBudget, APngOfExactlyTheBudgetIsKeptAndOneByteMoreIsShrunk) {
    const PixelImage image = noiseImage(64, 40);
    const auto png = pngEncoded(image);
    ASSERT_TRUE(png);
    const std::size_t size = png->size();

    const auto within = PngBudget::fit(image, size);
    ASSERT_TRUE(within);
    EXPECT_EQ(*within, (BoundedPNG{*png, 64, 40}));

    const auto over = PngBudget::fit(image, size - 1);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->width, 54);  // the second attempt: 64 x 0.85
    EXPECT_EQ(over->height, 34);
    EXPECT_LE(over->data.size(), size - 1);
}

TEST(PngBudget, EveryAttemptStartsFromTheSourceAndTheLastOneIsAnsweredWhenNoneFits) {
    const PixelImage image = noiseImage(200, 120);
    const auto fitted = PngBudget::fit(image, 1);
    ASSERT_TRUE(fitted);
    const Size smallest = PngBudget::downscaleSizes(200, 120).back();
    ASSERT_EQ(smallest, (Size{54, 32}));  // 0.85^8 = 0.2725
    EXPECT_EQ(fitted->width, smallest.width);
    EXPECT_EQ(fitted->height, smallest.height);
    // Shrinking the source straight to the last size gives the same file; a
    // chain of shrinks would have blurred it differently.
    const auto direct = areaResampled(image, smallest.width, smallest.height);
    ASSERT_TRUE(direct);
    EXPECT_EQ(fitted->data, pngEncoded(*direct));
    const auto decoded = decodePng(fitted->data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image, *direct);
}

TEST(PngBudget, LongestSideDecidesWhetherShrinkingIsTried) {
    // Over the budget either way: above 5120 pixels the full-size PNG is
    // answered, at 5120 the one attempt at scale 0.25 is.
    const auto wide = PngBudget::fit(noiseImage(5121, 2), 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::pair(wide->width, wide->height), std::pair(5121, 2));
    EXPECT_EQ(wide->data, pngEncoded(noiseImage(5121, 2)));

    const auto limit = PngBudget::fit(noiseImage(5120, 2), 1);
    ASSERT_TRUE(limit);
    EXPECT_EQ(std::pair(limit->width, limit->height), std::pair(1280, 1));
}

TEST(PngBudget, InvalidImagesGiveNothing) {
    EXPECT_FALSE(boundedPngData(PixelImage{}));
    EXPECT_FALSE(boundedPngData(PixelImage{3, 3, std::vector<std::uint8_t>(10)}));
}

// The real budget on a real-sized window: a 2x retina capture of a 1280 x 800
// point window comes back as a decodable PNG within 900,000 bytes, at a size
// of the sequence.
TEST(PngBudget, RetinaWindowFitsTheBudget) {
    const PixelImage image = platform::simulated::renderWindowPixels(
        platform::simulated::ContentPattern::document, 11, 2560, 1600);
    const auto bounded = boundedPngData(image);
    ASSERT_TRUE(bounded);
    EXPECT_LE(bounded->data.size(), 900'000u);
    const auto sizes = PngBudget::downscaleSizes(2560, 1600);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), Size{bounded->width, bounded->height}), sizes.end());
    const auto decoded = decodePng(bounded->data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image.width, bounded->width);
    EXPECT_EQ(decoded->image.height, bounded->height);
}

} // namespace
} // namespace quillonix
