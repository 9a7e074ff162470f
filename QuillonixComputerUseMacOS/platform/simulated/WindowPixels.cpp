/*
 * Draws made-up window contents into an RGBA image from a pattern, a seed and a size. The document
 * pattern layers plain fills, rows of text-like marks and a grainy gradient, each painting over
 * what came before; the others are plain areas or raw noise. One random generator runs through a
 * whole rendering, so adding or removing a draw changes everything random that follows it.
 */
#include "platform/simulated/WindowPixels.h"

#include "platform/simulated/XorShiftRandom.h"

#include <algorithm>
#include <cstddef>

namespace quillonix::platform::simulated {
namespace {

using Random = XorShiftRandom;

// Refers to the image without owning it, so the image must outlive the canvas.
struct Canvas {
    PixelImage& image;
    // The right and bottom edges are excluded. Corners are clamped to the image, so callers may
    // pass areas partly or wholly outside it, and a reversed area paints nothing.
    void fill(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        x0 = std::clamp(x0, 0, image.width);
        x1 = std::clamp(x1, 0, image.width);
        y0 = std::clamp(y0, 0, image.height);
        y1 = std::clamp(y1, 0, image.height);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x0) * 4;
            for (int x = x0; x < x1; ++x, row += 4) {
                row[0] = r;
                row[1] = g;
                row[2] = b;
                row[3] = 255;
            }
        }
    }
    // Not clamped, unlike fill(): the caller must pass a position inside the image.
    std::uint8_t* at(int x, int y) { return image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4; }
};

// Rows of word-like marks: dark cores with lighter, slightly varied edges,
// the way anti-aliased text looks to a compressor.
void textRows(Canvas& canvas, Random& random, int x0, int y0, int x1, int y1, int scale, std::uint8_t ink) {
    const int lineHeight = 18 * scale;
    const int glyphHeight = 9 * scale;
    for (int top = y0 + 6 * scale; top + lineHeight <= y1; top += lineHeight) {
        if (random.below(7) == 0) {
            continue;  // a blank line between paragraphs
        }
        int x = x0 + 4 * scale;
        // Ends each line at a random point in the last third for a ragged right edge. The max
        // keeps the limit at 1 or more in very narrow areas.
        const int lineEnd = x1 - random.below(std::max(1, (x1 - x0) / 3));
        while (x < lineEnd) {
            const int word = (2 + random.below(9)) * 4 * scale;
            const int end = std::min({x + word, lineEnd, canvas.image.width});
            // The image height is tested here because at() does not check it.
            for (int y = top; y < top + glyphHeight && y < y1 && y < canvas.image.height; ++y) {
                const int edge = (y == top || y == top + glyphHeight - 1) ? 90 : 0;
                std::uint8_t* pixel = canvas.at(x, y);
                for (int px = x; px < end; ++px, pixel += 4) {
                    // Glyph-like: columns of ink with gaps and soft shoulders.
                    const std::uint32_t noise = random.next();
                    // Two of the eight possible values leave a gap, so about a quarter of the
                    // pixels keep the background.
                    if ((noise & 7) < 2) {
                        continue;
                    }
                    // With ink 30, core pixels run from 30 to 61 and the top and bottom rows from
                    // 120 to 151, which makes the edges lighter.
                    const int value = std::min(255, ink + edge + static_cast<int>((noise >> 8) & 31));
                    pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(value);
                }
            }
            x = end + 4 * scale;
        }
    }
}

// Clamping comes first, so the gradient spans the part inside the image. One grain value feeds all
// three channels, giving speckle in brightness more than in hue.
void photo(Canvas& canvas, Random& random, int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, canvas.image.width);
    x1 = std::clamp(x1, 0, canvas.image.width);
    y0 = std::clamp(y0, 0, canvas.image.height);
    y1 = std::clamp(y1, 0, canvas.image.height);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* pixel = canvas.at(x0, y);
        for (int x = x0; x < x1; ++x, pixel += 4) {
            const int grain = static_cast<int>(random.next() & 15);
            pixel[0] = static_cast<std::uint8_t>(std::min(255, 60 + (x - x0) * 120 / std::max(1, x1 - x0) + grain));
            pixel[1] = static_cast<std::uint8_t>(std::min(255, 90 + (y - y0) * 100 / std::max(1, y1 - y0) + grain));
            pixel[2] = static_cast<std::uint8_t>(std::min(255, 140 + grain * 2));
            pixel[3] = 255;
        }
    }
}

} // namespace

PixelImage renderWindowPixels(ContentPattern pattern, std::uint32_t seed, int width, int height) {
    PixelImage image;
    image.width = std::max(1, width);
    image.height = std::max(1, height);
    // Starting at 255 makes every pixel opaque, which the noise pattern relies on as it writes
    // only three channels.
    image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    Canvas canvas{image};
    Random random(seed);
    // Widths below 800 draw at scale 1 and wider ones at 2; below 400 the division gives 0, which
    // is raised to 1.
    const int scale = std::max(1, std::min(image.width / 400, 2));
    switch (pattern) {
    case ContentPattern::noise:
        for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
            const std::uint32_t value = random.next();
            image.rgba[i] = static_cast<std::uint8_t>(value);
            image.rgba[i + 1] = static_cast<std::uint8_t>(value >> 8);
            image.rgba[i + 2] = static_cast<std::uint8_t>(value >> 16);
        }
        return image;
    // Uses no random draws, so the seed makes no difference to this pattern.
    case ContentPattern::flat: {
        canvas.fill(0, 0, image.width, image.height, 246, 246, 248);
        canvas.fill(0, 0, image.width, 28 * scale, 226, 226, 230);
        canvas.fill(0, 28 * scale, image.width / 5, image.height, 236, 236, 240);
        return image;
    }
    case ContentPattern::document: {
        const int titleBar = 28 * scale;
        const int sidebar = image.width / 5;
        canvas.fill(0, 0, image.width, image.height, 250, 250, 250);
        for (int y = 0; y < titleBar && y < image.height; ++y) {
            // Darkens downwards: at scale 1 the top row is 236 and the last, y 27, is 236 - 324 /
            // 28 = 225.
            const auto shade = static_cast<std::uint8_t>(236 - y * 12 / std::max(1, titleBar));
            canvas.fill(0, y, image.width, y + 1, shade, shade, static_cast<std::uint8_t>(shade + 2));
        }
        canvas.fill(6 * scale, 9 * scale, 18 * scale, 21 * scale, 255, 95, 87);
        canvas.fill(24 * scale, 9 * scale, 36 * scale, 21 * scale, 255, 189, 46);
        canvas.fill(42 * scale, 9 * scale, 54 * scale, 21 * scale, 39, 201, 63);
        canvas.fill(0, titleBar, sidebar, image.height, 236, 236, 241);
        textRows(canvas, random, 0, titleBar, sidebar, image.height, scale, 70);
        textRows(canvas, random, sidebar, titleBar, image.width, image.height, scale, 30);
        const int photoWidth = (image.width - sidebar) / 3;
        const int photoHeight = image.height / 4;
        // Drawn last so that it covers the text. In a 1000 by 800 image, at scale 2, it spans x
        // 702 to 968 and y 104 to 304.
        photo(canvas, random, image.width - photoWidth - 16 * scale, titleBar + 24 * scale,
              image.width - 16 * scale, titleBar + 24 * scale + photoHeight);
        return image;
    }
    }
    return image;
}

} // namespace quillonix::platform::simulated
