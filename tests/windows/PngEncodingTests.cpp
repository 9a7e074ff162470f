#include "windows/AreaResampling.h"
#include "windows/PngEncoding.h"

#include "PngEncodingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace quillonix {
namespace {

using platform::PixelImage;
using testing::decodePng;
using testing::noiseImage;
using testing::solidImage;

PixelImage pixels(int width, int height, std::vector<std::uint8_t> rgba) {
    return PixelImage{width, height, std::move(rgba)};
}

TEST(PngEncoding, DecodesBackToTheSamePixels) {
    PixelImage translucent = noiseImage(37, 23, 5);
    for (std::size_t i = 3; i < translucent.rgba.size(); i += 16) {
        translucent.rgba[i] = static_cast<std::uint8_t>(i);  // some alpha below 255, including 0
    }
    struct Case {
        const char* name;
        PixelImage image;
        std::uint8_t colorType;
    };
    const Case cases[] = {
        {"opaque noise drops the alpha channel", noiseImage(37, 23, 3), PNG_COLOR_TYPE_RGB},
        {"translucent pixels keep it", translucent, PNG_COLOR_TYPE_RGB_ALPHA},
        {"one pixel", solidImage(1, 1, 10, 20, 30), PNG_COLOR_TYPE_RGB},
        {"fully transparent", solidImage(3, 2, 0, 0, 0, 0), PNG_COLOR_TYPE_RGB_ALPHA},
    };
    for (const Case& c : cases) {
        const auto png = pngEncoded(c.image);
        ASSERT_TRUE(png) << c.name;
        const auto decoded = decodePng(*png);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->colorType, c.colorType) << c.name;
        EXPECT_EQ(decoded->image, c.image) << c.name;
    }
}

// The encoder keeps its working memory from one image to the next: what a
// larger image left there must never reach a smaller one's file.
TEST(PngEncoding, AnImageAfterALargerOneEncodesAsOnAFreshThread) {
    PixelImage large = noiseImage(300, 200, 7);
    for (std::size_t i = 3; i < large.rgba.size(); i += 8) {
        large.rgba[i] = 17;  // translucent: the widest scanlines
    }
    const PixelImage small = noiseImage(41, 9, 3);
    const PixelImage flat = solidImage(53, 7, 10, 20, 30);
    for (const PixelImage* image : {&small, &flat}) {
        std::optional<std::vector<std::uint8_t>> fresh;
        std::size_t freshEstimate = 0;
        std::thread([&] {
            fresh = pngEncoded(*image);
            freshEstimate = pngSizeEstimate(*image);
        }).join();
        ASSERT_TRUE(pngEncoded(large));
        ASSERT_GT(pngSizeEstimate(large), 0u);
        EXPECT_EQ(pngEncoded(*image), fresh);
        EXPECT_EQ(pngSizeEstimate(*image), freshEstimate);
        const auto decoded = decodePng(fresh.value());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->image, *image);
    }
}

TEST(PngEncoding, RefusesInvalidImages) {
    EXPECT_FALSE(pngEncoded(PixelImage{}));
    EXPECT_FALSE(pngEncoded(pixels(2, 2, std::vector<std::uint8_t>(15, 255))));  // one byte short
    EXPECT_FALSE(pngEncoded(pixels(-1, 2, {})));
}

TEST(AreaResampling, AveragesTheCoveredSourcePixels) {
    // Three pixels into two: each output covers one and a half source pixels.
    const PixelImage row = pixels(3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 240, 240, 240, 255});
    const auto two = areaResampled(row, 2, 1);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->rgba, (std::vector<std::uint8_t>{30, 30, 30, 255, 190, 190, 190, 255}));

    // A 2 x 2 checker board becomes one mid-grey pixel.
    const PixelImage checker = pixels(2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255});
    const auto one = areaResampled(checker, 1, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->rgba, (std::vector<std::uint8_t>{128, 128, 128, 255}));

    // Vertical as well as horizontal: a 1 x 4 column into 1 x 2.
    const PixelImage column = pixels(1, 4, {10, 0, 0, 255, 30, 0, 0, 255, 100, 0, 0, 255, 200, 0, 0, 255});
    const auto half = areaResampled(column, 1, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->rgba, (std::vector<std::uint8_t>{20, 0, 0, 255, 150, 0, 0, 255}));
}

TEST(AreaResampling, TransparentPixelsLendNoColour) {
    // Transparent red beside opaque blue: the average is blue at half alpha,
    // not a purple that never was on screen.
    const PixelImage image = pixels(2, 1, {255, 0, 0, 0, 0, 0, 255, 255});
    const auto one = areaResampled(image, 1, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->rgba, (std::vector<std::uint8_t>{0, 0, 255, 128}));

    const auto clear = areaResampled(solidImage(4, 4, 200, 100, 50, 0), 2, 2);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->rgba, std::vector<std::uint8_t>(16, 0));
}

TEST(AreaResampling, KeepsTheImageAtItsOwnSizeAndSolidColoursAtAnySize) {
    const PixelImage noise = noiseImage(31, 17, 9);
    EXPECT_EQ(areaResampled(noise, 31, 17), noise);

    const PixelImage solid = solidImage(97, 61, 12, 200, 77);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{82, 51}, {29, 60}, {1, 1}, {97, 1}}) {
        EXPECT_EQ(areaResampled(solid, width, height), solidImage(width, height, 12, 200, 77))
            << width << "x" << height;
    }
}

TEST(AreaResampling, RefusesSizesItCannotMake) {
    const PixelImage image = solidImage(4, 4, 1, 2, 3);
    EXPECT_FALSE(areaResampled(image, 0, 2));
    EXPECT_FALSE(areaResampled(image, 2, -1));
    EXPECT_FALSE(areaResampled(image, 5, 4));  // never enlarges
    EXPECT_FALSE(areaResampled(PixelImage{}, 1, 1));
}

} // namespace
} // namespace quillonix
