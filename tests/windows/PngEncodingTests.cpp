#include "windows/AreaResampling.h"
#include "windows/PngEncoding.h"
#include "windows/PngScanlines.h"
#include "windows/PngZlibStream.h"

#include "PngEncodingTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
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
    // Index 3 is the first alpha byte and 16 bytes are four pixels, so one pixel in four is
    // changed and the others stay opaque.
    for (std::size_t i = 3; i < translucent.rgba.size(); i += 16) {
        translucent.rgba[i] = static_cast<std::uint8_t>(i);  // some alpha below 255, including 0
    }
    struct Case {
        const char* name;
        PixelImage image;
        std::uint8_t colorType;
    };
    // An image whose alpha is 255 throughout is stored as RGB. The decoder fills the dropped
    // channel with 255 again, so the pixel comparison still holds; any lower alpha forces RGBA.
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
    // Rows all equal: flags of unchanged rows and long runs left behind.
    const PixelImage largeFlat = solidImage(400, 300, 1, 2, 3);
    for (const PixelImage* image : {&small, &flat}) {
        std::optional<std::vector<std::uint8_t>> fresh;
        std::size_t freshEstimate = 0;
        std::thread([&] {
            fresh = pngEncoded(*image);
            freshEstimate = pngSizeEstimate(*image);
        }).join();
        ASSERT_TRUE(pngEncoded(largeFlat));
        ASSERT_TRUE(pngEncoded(large));
        ASSERT_GT(pngSizeEstimate(largeFlat), 0u);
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
    // Each output is a weighted sum over 1.5 pixels: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 240) /
    // 1.5 = 190.
    EXPECT_EQ(two->rgba, (std::vector<std::uint8_t>{30, 30, 30, 255, 190, 190, 190, 255}));

    // A 2 x 2 checker board becomes one mid-grey pixel.
    const PixelImage checker = pixels(2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255});
    const auto one = areaResampled(checker, 1, 1);
    ASSERT_TRUE(one);
    // Two pixels of 0 and two of 255 average 127.5, which rounds up to 128; truncation would give
    // 127.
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
    // Colours are weighted by alpha: red counts 255 x 0 and blue 255 x 255, divided by the alpha
    // sum of 255. Alpha itself is a plain average, 127.5 rounded to 128.
    EXPECT_EQ(one->rgba, (std::vector<std::uint8_t>{0, 0, 255, 128}));

    const auto clear = areaResampled(solidImage(4, 4, 200, 100, 50, 0), 2, 2);
    ASSERT_TRUE(clear);
    // With no alpha at all the weights sum to zero, so there is nothing to divide by; the result
    // is all zero bytes and the hidden 200, 100, 50 does not survive.
    EXPECT_EQ(clear->rgba, std::vector<std::uint8_t>(16, 0));
}

TEST(AreaResampling, KeepsTheImageAtItsOwnSizeAndSolidColoursAtAnySize) {
    const PixelImage noise = noiseImage(31, 17, 9);
    EXPECT_EQ(areaResampled(noise, 31, 17), noise);

    const PixelImage solid = solidImage(97, 61, 12, 200, 77);
    // Most of these sizes do not divide 97 x 61 evenly, so source pixels are split between
    // outputs. The shares must still add up to a whole, or rounding would shift the solid colour.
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


// Scanlines of `rowBytes` bytes, row y all zeros after its filter byte
// where pattern[y] is '0', busy where it is 'x'.
std::vector<std::uint8_t> patternScanlines(std::size_t rowBytes, const std::string& pattern) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t y = 0; y < pattern.size(); ++y) {
        bytes.push_back(2);
        for (std::size_t x = 1; x < rowBytes; ++x) {
            bytes.push_back(pattern[y] == '0' ? 0 : static_cast<std::uint8_t>((x * 7 + y * 13) % 5 == 0 ? x + y : 0));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> zeroRowFlags(const std::string& pattern) {
    std::vector<std::uint8_t> unchanged;
    for (const char row : pattern) unchanged.push_back(row == '0' ? 1 : 0);
    return unchanged;
}

std::optional<std::vector<std::uint8_t>> zlibStreamOf(const std::vector<std::uint8_t>& data, std::size_t rowBytes,
                                                  int rows, const std::uint8_t* unchanged) {
    std::vector<std::uint8_t> out(PngZlibStream::bound(rowBytes, rows));
    const auto size = PngZlibStream::write(data.data(), rowBytes, rows, unchanged, out.data(), out.size());
    if (!size) return std::nullopt;
    out.resize(*size);
    return out;
}

// zlib's own reader, which checks the checksum too.
std::optional<std::vector<std::uint8_t>> inflatedStream(const std::vector<std::uint8_t>& stream, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return std::nullopt;
    out.resize(length);
    return out;
}

std::vector<std::uint8_t> zlibAtLevelOne(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 1), Z_OK);
    out.resize(length);
    return out;
}

// Row lengths around the longest repeat (258) and the shortest (3), runs
// where a stretch starts, ends, fills or alternates, and runs one row too
// short to be taken out of zlib's hands.
TEST(PngZlibStream, InflatesToTheScanlinesWithRunsOfZeroRowsAnywhere) {
    struct Case {
        std::size_t rowBytes;
        std::string rows;
        bool runsTaken;
    };
    const Case cases[] = {
        {5761, "xx000000xxxx00000000x", true}, {5761, "0000", true},        {5761, "x000", false},
        {1, "000000", true},                   {2, "00000x", true},         {4, "x0000", true},
        {259, "x00000000x", true},             {260, "0000x", true},        {261, "0000x0000", true},
        {262, "x0000x", true},                 {263, "00000", true},        {777, "0x0x0x0x00x000x", false},
        {517, "0000x0000x0000", true},         {100, "x", false},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rowBytes) + " bytes, rows " + c.rows;
        const auto data = patternScanlines(c.rowBytes, c.rows);
        const auto unchanged = zeroRowFlags(c.rows);
        const int rows = static_cast<int>(c.rows.size());
        const auto stream = zlibStreamOf(data, c.rowBytes, rows, unchanged.data());
        ASSERT_TRUE(stream) << name;
        EXPECT_EQ(inflatedStream(*stream, data.size()), data) << name;
        // Without a run long enough the stream is zlib's own, byte for byte.
        EXPECT_EQ(*stream == zlibAtLevelOne(data), !c.runsTaken) << name;
        EXPECT_EQ(zlibStreamOf(data, c.rowBytes, rows, nullptr), zlibAtLevelOne(data)) << name;
    }
}

// Zero rows under other filter bytes than the encoder's own: a run whose
// rows differ in filter byte is written in deflate's fixed codes instead.
TEST(PngZlibStream, RunsOfRowsWithDifferentFilterBytesInflateToo) {
    for (const std::string& filters : {std::string("22222"), std::string("01234"), std::string("00000")}) {
        auto data = patternScanlines(300, "x00000x");
        for (std::size_t row = 0; row < filters.size(); ++row) data[(row + 1) * 300] = static_cast<std::uint8_t>(filters[row] - '0');
        const auto unchanged = zeroRowFlags("x00000x");
        const auto stream = zlibStreamOf(data, 300, 7, unchanged.data());
        ASSERT_TRUE(stream) << filters;
        EXPECT_EQ(inflatedStream(*stream, data.size()), data) << filters;
    }
}

TEST(PngZlibStream, RefusesTooSmallAnOutput) {
    const auto data = patternScanlines(300, "x0000x");
    std::vector<std::uint8_t> out(PngZlibStream::bound(300, 6) - 1);
    const auto unchanged = zeroRowFlags("x0000x");
    EXPECT_EQ(PngZlibStream::write(data.data(), 300, 6, unchanged.data(), out.data(), out.size()), std::nullopt);
}

// Which rows the scanline writer calls unchanged: a black first row, rows
// the same as the one above, but not a row that differs in the last pixel
// of an odd width alone, nor one that differs in alpha where alpha is kept.
TEST(PngZlibStream, ScanlinesTellRowsEqualToTheOneAbove) {
    constexpr int width = 5;
    PixelImage image = testing::solidImage(width, 6, 0, 0, 0);
    const auto pixel = [&](int x, int y) { return image.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; };
    for (int x = 0; x < width; ++x) {
        for (int y = 2; y < 6; ++y) pixel(x, y)[1] = 90;  // rows 2 to 5 green
    }
    pixel(width - 1, 4)[2] = 1;  // row 4: the last pixel alone differs
    pixel(0, 5)[3] = 200;        // row 5: the same as row 4 but for one pixel's alpha
    pixel(width - 1, 5)[2] = 1;
    std::vector<std::uint8_t> out(PngScanlines::bufferBytes(width, 6, true));
    std::vector<std::uint8_t> unchanged(6, 9);
    PngScanlines::write(image, 0, 6, false, out.data(), unchanged.data());
    EXPECT_EQ(unchanged, (std::vector<std::uint8_t>{1, 1, 0, 1, 0, 1}));
    // With alpha kept, an opaque first row differs from the zeros above it.
    PngScanlines::write(image, 0, 6, true, out.data(), unchanged.data());
    EXPECT_EQ(unchanged, (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 0}));
    // From a later first row, the row above is the reference.
    PngScanlines::write(image, 3, 6, false, out.data(), unchanged.data());
    EXPECT_EQ(std::vector<std::uint8_t>(unchanged.begin(), unchanged.begin() + 3), (std::vector<std::uint8_t>{1, 0, 1}));
}

// Whole images through the encoder: blank windows, a black first band,
// translucent flat rows, and rows that repeat after busy ones.
TEST(PngZlibStream, ImagesWithRepeatedRowsDecodeBackToTheSamePixels) {
    PixelImage banded = testing::noiseImage(64, 40, 4);
    for (int y = 0; y < 40; ++y) {
        if (y % 10 < 3) continue;  // three busy rows, then seven copies of the third
        std::copy_n(banded.rgba.data() + (static_cast<std::size_t>(y) - 1) * 64 * 4, 64 * 4,
                    banded.rgba.data() + static_cast<std::size_t>(y) * 64 * 4);
    }
    PixelImage blackTop = testing::noiseImage(33, 30, 5);
    std::fill_n(blackTop.rgba.begin(), 33 * 4 * 12, 0);
    for (std::size_t i = 3; i < 33 * 4 * 12; i += 4) blackTop.rgba[i] = 255;
    const PixelImage images[] = {testing::solidImage(1920, 40, 246, 245, 244), testing::solidImage(7, 9, 0, 0, 0),
                                 testing::solidImage(31, 12, 10, 20, 30, 128), banded, blackTop};
    for (const PixelImage& image : images) {
        const auto png = pngEncoded(image);
        ASSERT_TRUE(png) << image.width << "x" << image.height;
        const auto decoded = testing::decodePng(*png);
        ASSERT_TRUE(decoded) << image.width << "x" << image.height;
        EXPECT_EQ(decoded->image, image) << image.width << "x" << image.height;
    }
}

} // namespace
} // namespace quillonix
