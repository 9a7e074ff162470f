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
using testing::grainyImage;
using testing::noiseImage;

// The rule by brute force: the image's own PNG when it fits, else the first
// size of the sequence whose PNG fits, else the last size. Index -1 is the
// image's own size.
struct Reference {
    int index = -1;
    bool fits = true;
    BoundedPNG png;
};

Reference everyStepDown(const PixelImage& image, std::size_t budget) {
    Reference reference{-1, true, BoundedPNG{*pngEncoded(image), image.width, image.height}};
    if (reference.png.data.size() <= budget) {
        return reference;
    }
    const auto sizes = PngBudget::downscaleSizes(image.width, image.height);
    reference.fits = false;
    for (int index = 0; index < static_cast<int>(sizes.size()); ++index) {
        const auto smaller = areaResampled(image, sizes[index].width, sizes[index].height);
        reference = Reference{index, false, BoundedPNG{*pngEncoded(*smaller), sizes[index].width, sizes[index].height}};
        if (reference.png.data.size() <= budget) {
            reference.fits = true;
            return reference;
        }
    }
    return reference;
}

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

// Over the budget the search goes straight to the size it predicts, so it
// may land one step below the largest size that fits, never further; what
// it answers is exactly that size's PNG, and within the budget.
TEST(PngBudget, AnswersTheLargestSizeThatFitsWithinOneStep) {
    PixelImage translucent = platform::simulated::renderWindowPixels(platform::simulated::ContentPattern::document, 4,
                                                                     240, 160);
    for (std::size_t i = 3; i < translucent.rgba.size(); i += 4) {
        translucent.rgba[i] = static_cast<std::uint8_t>(128 + i % 97);
    }
    const struct {
        const char* name;
        PixelImage image;
    } images[] = {
        {"noise", noiseImage(160, 100, 3)},
        {"window", platform::simulated::renderWindowPixels(platform::simulated::ContentPattern::document, 3, 320, 200)},
        {"flat panels", platform::simulated::renderWindowPixels(platform::simulated::ContentPattern::flat, 3, 320, 200)},
        {"photo-like", grainyImage(240, 160)},
        {"translucent", translucent},
        {"wider than 1280", grainyImage(1600, 60)},
    };
    for (const auto& [name, image] : images) {
        const std::size_t full = pngEncoded(image)->size();
        const auto sizes = PngBudget::downscaleSizes(image.width, image.height);
        for (const double share : {1.0, 0.8, 0.5, 0.3, 0.15, 0.06, 0.001}) {
            const auto budget = static_cast<std::size_t>(static_cast<double>(full) * share);
            const std::string label = std::string(name) + " at " + std::to_string(share) + " of its PNG";
            const Reference reference = everyStepDown(image, budget);
            const auto answer = PngBudget::fit(image, budget);
            ASSERT_TRUE(answer) << label;
            if (reference.index < 0 || !reference.fits) {
                EXPECT_EQ(*answer, reference.png) << label;
                continue;
            }
            const auto found = std::find(sizes.begin(), sizes.end(), Size{answer->width, answer->height});
            ASSERT_NE(found, sizes.end()) << label;
            const int index = static_cast<int>(found - sizes.begin());
            EXPECT_TRUE(index == reference.index || index == reference.index + 1)
                << label << ": answered step " << index << ", the largest that fits is step " << reference.index;
            EXPECT_LE(answer->data.size(), budget) << label;
            EXPECT_EQ(answer->data, pngEncoded(*areaResampled(image, answer->width, answer->height))) << label;
        }
    }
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
