/*
 * Paints synthetic screens pixel by pixel into a canvas that owns the RGBA buffer and hands it
 * over at the end. A desktop capture is layered from back to front: gradient, three windows with
 * their text and icons, then a noise picture, with later layers overwriting earlier ones. One
 * generator runs through the icons and text of the desktop, so adding, removing or reordering a
 * random draw changes what is painted after it. Glyph shapes and the noise picture use generators
 * of their own, seeded separately. Both entry points return opaque images, so libpngEncoded stores
 * them as RGB.
 */
#pragma once

// Screenshot-like images made in code, the same on every run, for the PNG
// and screenshot benchmarks:
//  - a desktop capture: a wallpaper gradient, overlapping windows with title
//    bars, toolbars of icons, sidebars and pages of anti-aliased text drawn
//    from one glyph set (so glyphs repeat, as real text does), and a small
//    picture;
//  - a photo-like image: smooth shapes at several scales plus sensor grain,
//    which no lossless encoder shrinks much.
#include "platform/PixelImage.h"
#include "platform/simulated/XorShiftRandom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillonix::bench {

using Random = platform::simulated::XorShiftRandom;

// Channels run from 0 to 255 but are held as int, so that the products in blend don't wrap. Canvas
// narrows them without clamping, so callers must keep them in range.
struct Colour {
    int r, g, b;
};

class Canvas {
public:
    // Starts as opaque white. blend and fill write just the three colour bytes, which keeps alpha
    // at 255 throughout.
    Canvas(int width, int height) {
        image_.width = width;
        image_.height = height;
        image_.rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    }
    // Moves the pixels out, so call it last: the bounds checks in blend and fill compare with the
    // width and height, not with the size of the buffer.
    platform::PixelImage take() { return std::move(image_); }
    int width() const { return image_.width; }
    int height() const { return image_.height; }

    // Coverage runs from 0 (pixel unchanged) to 255 (pixel replaced). Ink 30 on a 252 background
    // at coverage 70 gives (252 * 185 + 30 * 70) / 255 = 191. Points outside the image are
    // dropped, so glyphs may hang over an edge.
    void blend(int x, int y, Colour c, int coverage) {
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
        std::uint8_t* p = image_.rgba.data() + (static_cast<std::size_t>(y) * image_.width + x) * 4;
        p[0] = static_cast<std::uint8_t>((p[0] * (255 - coverage) + c.r * coverage) / 255);
        p[1] = static_cast<std::uint8_t>((p[1] * (255 - coverage) + c.g * coverage) / 255);
        p[2] = static_cast<std::uint8_t>((p[2] * (255 - coverage) + c.b * coverage) / 255);
    }
    // x1 and y1 are exclusive. The rectangle is clipped to the image, and an empty or reversed one
    // paints nothing.
    void fill(int x0, int y0, int x1, int y1, Colour c) {
        for (int y = std::max(0, y0); y < std::min(y1, image_.height); ++y) {
            for (int x = std::max(0, x0); x < std::min(x1, image_.width); ++x) {
                std::uint8_t* p = image_.rgba.data() + (static_cast<std::size_t>(y) * image_.width + x) * 4;
                p[0] = static_cast<std::uint8_t>(c.r);
                p[1] = static_cast<std::uint8_t>(c.g);
                p[2] = static_cast<std::uint8_t>(c.b);
            }
        }
    }

private:
    platform::PixelImage image_;
};

// Coverage maps of 96 glyphs, 7 x 12 pixels at scale 1: vertical and
// horizontal strokes with soft anti-aliased shoulders.
class GlyphSet {
public:
    static constexpr int width = 7;
    static constexpr int height = 12;

    // The seed is fixed and no random draw depends on the scale, so both scales get the same
    // strokes at different sizes.
    explicit GlyphSet(int scale) : scale_(scale) {
        Random random(99);
        const int w = width * scale, h = height * scale;
        for (auto& glyph : glyphs_) {
            glyph.assign(static_cast<std::size_t>(w) * h, 0);
            const int strokes = 1 + random.below(3);
            for (int s = 0; s < strokes; ++s) {
                const bool vertical = random.below(3) != 0;
                const int at = 1 + random.below(vertical ? width - 2 : height - 4);
                const int from = random.below(4), to = (vertical ? height : width) - random.below(3);
                for (int i = from * scale; i < to * scale; ++i) {
                    // The core is `scale` pixels thick, with one soft pixel on either side. At
                    // scale 2 a vertical stroke at 3 is soft in columns 5 and 8 and full in 6 and
                    // 7.
                    for (int t = -1; t <= scale; ++t) {
                        const int coverage = (t < 0 || t == scale) ? 70 : 255;
                        const int x = vertical ? at * scale + t : i, y = vertical ? i : at * scale + t;
                        if (x >= 0 && y >= 0 && x < w && y < h) {
                            auto& cell = glyph[static_cast<std::size_t>(y) * w + x];
                            // Where strokes cross, the stronger coverage wins; plain assignment
                            // would let a later soft shoulder cut into an earlier core.
                            cell = static_cast<std::uint8_t>(std::max<int>(cell, coverage));
                        }
                    }
                }
            }
        }
    }
    // Draws glyph `index` with its top-left corner at (x, y).
    void draw(Canvas& canvas, int index, int x, int y, Colour ink) const {
        const auto& glyph = glyphs_[static_cast<std::size_t>(index) % glyphs_.size()];
        const int w = width * scale_, h = height * scale_;
        for (int gy = 0; gy < h; ++gy) {
            for (int gx = 0; gx < w; ++gx) {
                if (const int coverage = glyph[static_cast<std::size_t>(gy) * w + gx]) {
                    canvas.blend(x + gx, y + gy, ink, coverage);
                }
            }
        }
    }
    int advance() const { return (width + 1) * scale_; }
    int lineHeight() const { return (height + 6) * scale_; }

private:
    int scale_;
    std::array<std::vector<std::uint8_t>, 96> glyphs_;
};

// Draws only whole lines that fit the box, so a box lower than one line stays empty. The title bar
// box has room for a single line, and a paragraph gap there leaves the window untitled.
inline void textBlock(Canvas& canvas, const GlyphSet& glyphs, Random& random, int x0, int y0, int x1, int y1,
                      Colour ink) {
    for (int y = y0; y + glyphs.lineHeight() <= y1; y += glyphs.lineHeight()) {
        if (random.below(6) == 0) continue;  // paragraph gap
        // Ragged right margin: a line loses up to about a third of the box width. The max keeps
        // the bound at 1 or more for boxes under three pixels wide.
        const int end = x1 - random.below(std::max(1, (x1 - x0) / 3));
        for (int x = x0; x + glyphs.advance() <= end;) {
            const int word = 2 + random.below(8);
            // A word that reaches the margin is cut off there, not wrapped.
            for (int i = 0; i < word && x + glyphs.advance() <= end; ++i, x += glyphs.advance()) {
                glyphs.draw(canvas, random.below(96), x, y, ink);
            }
            x += glyphs.advance();
        }
    }
}

// Smooth value noise: a random grid of `cell`-pixel spacing, interpolated.
class ValueNoise {
public:
    // The two extra columns and rows cover a partial last cell and the right or lower neighbour
    // that `at` reads. With width 200 and cell 33 there are 8 columns, and x = 199 reads columns 6
    // and 7. `cell` must be above zero.
    ValueNoise(int width, int height, int cell, std::uint32_t seed)
        : cell_(cell), columns_(width / cell + 2), values_(static_cast<std::size_t>(columns_) * (height / cell + 2)) {
        Random random(seed);
        for (float& value : values_) value = static_cast<float>(random.below(1000)) / 1000.0f;
    }
    // Coordinates must lie inside the size given to the constructor, as nothing is checked here.
    // The result stays between the four surrounding grid values.
    float at(int x, int y) const {
        const int cx = x / cell_, cy = y / cell_;
        const float fx = static_cast<float>(x % cell_) / cell_, fy = static_cast<float>(y % cell_) / cell_;
        const auto v = [&](int i, int j) { return values_[static_cast<std::size_t>(j) * columns_ + i]; };
        // Smoothstep weights flatten out at the cell borders, which hides the grid; a quarter of
        // the way in, the weight is 0.156, not 0.25.
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float top = v(cx, cy) + (v(cx + 1, cy) - v(cx, cy)) * sx;
        const float bottom = v(cx, cy + 1) + (v(cx + 1, cy + 1) - v(cx, cy + 1)) * sx;
        return top + (bottom - top) * sy;
    }

private:
    int cell_;
    // Must stay declared before `values_`, whose initialiser uses it.
    int columns_;
    std::vector<float> values_;
};

inline void photoBlock(Canvas& canvas, int x0, int y0, int x1, int y1, std::uint32_t seed) {
    const int w = x1 - x0, h = y1 - y0;
    const ValueNoise coarse(w, h, std::max(8, w / 6), seed), middle(w, h, std::max(4, w / 40), seed + 1),
        fine(w, h, 3, seed + 2);
    Random grain(seed + 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The weights add up to 1, so the shape stays within the range of the grid values.
            const float shape = coarse.at(x, y) * 0.6f + middle.at(x, y) * 0.3f + fine.at(x, y) * 0.1f;
            // One grain value per pixel is shared by the three channels, so it varies brightness
            // more than hue. It is drawn even for pixels that fill then clips, so clipping doesn't
            // shift the pattern.
            const int noise = grain.below(13) - 6;
            const auto channel = [&](float base, float gain) {
                // With shape 0.5 and noise -6, red is 20 + 114.75, cut to 134, then 128.
                return std::clamp(static_cast<int>(base + gain * shape * 255.0f) + noise, 0, 255);
            };
            canvas.fill(x0 + x, y0 + y, x0 + x + 1, y0 + y + 1,
                        Colour{channel(20, 0.9f), channel(35, 0.75f), channel(60, 0.55f)});
        }
    }
}

// A desktop of `width` x `height` pixels; text and chrome are drawn at 2x
// from 2000 pixels wide, as on a high-density screen.
inline platform::PixelImage desktopCapture(int width, int height, std::uint32_t seed = 5) {
    Canvas canvas(width, height);
    Random random(seed);
    const int scale = width >= 2000 ? 2 : 1;
    const GlyphSet glyphs(scale);
    for (int y = 0; y < height; ++y) {
        canvas.fill(0, y, width, y + 1, Colour{40 + y * 40 / height, 60 + y * 50 / height, 90 + y * 60 / height});
    }
    // Three windows, the front one largest.
    const std::array<std::array<double, 4>, 3> frames{{{0.04, 0.06, 0.5, 0.6}, {0.45, 0.12, 0.95, 0.7},
                                                       {0.1, 0.2, 0.85, 0.95}}};
    // Later frames cover earlier ones, so this order decides which window is in front.
    for (const auto& frame : frames) {
        const int x0 = static_cast<int>(frame[0] * width), y0 = static_cast<int>(frame[1] * height);
        const int x1 = static_cast<int>(frame[2] * width), y1 = static_cast<int>(frame[3] * height);
        const int title = 28 * scale, toolbar = 36 * scale, sidebar = (x1 - x0) / 5;
        canvas.fill(x0, y0, x1, y1, Colour{252, 252, 252});
        canvas.fill(x0, y0, x1, y0 + title, Colour{232, 232, 236});
        textBlock(canvas, glyphs, random, x0 + (x1 - x0) / 3, y0 + 4 * scale, x0 + (x1 - x0) / 2, y0 + title,
                  Colour{50, 50, 50});
        canvas.fill(x0, y0 + title, x1, y0 + title + toolbar, Colour{244, 244, 246});
        for (int x = x0 + 8 * scale; x + 24 * scale < x1 && x < x0 + 400 * scale; x += 32 * scale) {
            // Braces evaluate the three draws from left to right; as arguments of a function call
            // their order would be unspecified, and the colours could differ between compilers.
            const Colour icon{random.below(200), random.below(200), 120 + random.below(120)};
            canvas.fill(x + 4 * scale, y0 + title + 8 * scale, x + 24 * scale, y0 + title + 28 * scale, icon);
        }
        canvas.fill(x0, y0 + title + toolbar, x0 + sidebar, y1, Colour{238, 238, 242});
        textBlock(canvas, glyphs, random, x0 + 8 * scale, y0 + title + toolbar + 8 * scale, x0 + sidebar - 8 * scale,
                  y1, Colour{70, 70, 80});
        textBlock(canvas, glyphs, random, x0 + sidebar + 16 * scale, y0 + title + toolbar + 12 * scale,
                  x1 - 16 * scale, y1, Colour{30, 30, 30});
    }
    // A picture in the front window.
    const int px = static_cast<int>(0.6 * width), py = static_cast<int>(0.3 * height);
    // Painted last, over the window's text. The position follows the canvas but the size follows
    // the scale, so below 800 pixels of width the picture sticks out of the window's right edge.
    photoBlock(canvas, px, py, px + 200 * scale, py + 130 * scale, seed);
    return canvas.take();
}

inline platform::PixelImage photoLike(int width, int height, std::uint32_t seed = 7) {
    Canvas canvas(width, height);
    // The coarse and middle cells grow with the width, 320 and 48 pixels at 1920, while the fine
    // cells stay at 3.
    photoBlock(canvas, 0, 0, width, height, seed);
    return canvas.take();
}

} // namespace quillonix::bench
