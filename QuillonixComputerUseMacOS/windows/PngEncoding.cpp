#include "windows/PngEncoding.h"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quillonix {
namespace {

// Chosen by bench/png_encode_bench on window-like pixels: zlib's fast match
// finder (levels 1-3) with the three cheap row filters gave smaller files
// than the default level 6 with every filter, in under half the time, and
// the first full-size encoding is usually thrown away for being over the
// screenshot budget.
constexpr int compressionLevel = 3;
constexpr int rowFilters = SPNG_FILTER_CHOICE_NONE | SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP;

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

struct BufferDeleter {
    void operator()(void* buffer) const { std::free(buffer); }
};

bool fullyOpaque(const platform::PixelImage& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] != 255) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> pngEncoded(const platform::PixelImage& image) {
    if (!image.isValid()) {
        return std::nullopt;
    }
    std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        return std::nullopt;
    }
    const bool opaque = fullyOpaque(image);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(image.width);
    header.height = static_cast<std::uint32_t>(image.height);
    header.bit_depth = 8;
    header.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0 ||
        spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, compressionLevel) != 0 ||
        spng_set_option(context.get(), SPNG_FILTER_CHOICE, rowFilters) != 0 || spng_set_ihdr(context.get(), &header) != 0 ||
        spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
        return std::nullopt;
    }

    const std::size_t sourceStride = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> row(opaque ? static_cast<std::size_t>(image.width) * 3 : sourceStride);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* source = image.rgba.data() + sourceStride * y;
        if (opaque) {
            for (int x = 0; x < image.width; ++x) {
                row[x * 3] = source[x * 4];
                row[x * 3 + 1] = source[x * 4 + 1];
                row[x * 3 + 2] = source[x * 4 + 2];
            }
        } else {
            std::copy(source, source + sourceStride, row.begin());
        }
        const int status = spng_encode_row(context.get(), row.data(), row.size());
        // The last row answers "end of image" once the file is finalised.
        if (status != 0 && !(status == SPNG_EOI && y + 1 == image.height)) {
            return std::nullopt;
        }
    }

    std::size_t length = 0;
    int error = 0;
    std::unique_ptr<void, BufferDeleter> buffer(spng_get_png_buffer(context.get(), &length, &error));
    if (!buffer || error != 0) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

} // namespace quillonix
