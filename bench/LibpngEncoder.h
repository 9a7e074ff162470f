#pragma once

// libpng as an application would call it to write a captured RGBA frame:
// RGB when every pixel is opaque (libpng drops the fourth byte of each
// pixel itself), RGBA otherwise, written into memory. The yardstick for the
// product's encoder.
#include "platform/PixelImage.h"

#include <png.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillonix::bench {

struct LibpngSettings {
    std::optional<int> level;    // zlib level; libpng's default when absent
    std::optional<int> filters;  // PNG_FILTER_* mask; libpng's default (adaptive) when absent
};

inline bool opaque(const platform::PixelImage& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] != 255) return false;
    }
    return true;
}

// The PNG file, or nothing when libpng reports an error.
inline std::optional<std::vector<std::uint8_t>> libpngEncoded(const platform::PixelImage& image,
                                                              const LibpngSettings& settings) {
    std::vector<std::uint8_t> output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(
        png, &output,
        [](png_structp pointer, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(pointer));
            out->insert(out->end(), data, data + length);
        },
        [](png_structp) {});
    const bool rgb = opaque(image);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (settings.level) png_set_compression_level(png, *settings.level);
    if (settings.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, *settings.filters);
    png_write_info(png, info);
    if (rgb) png_set_filler(png, 0, PNG_FILLER_AFTER);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.rgba.data() + stride * static_cast<std::size_t>(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return output;
}

} // namespace quillonix::bench
