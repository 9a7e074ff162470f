#pragma once

#include "platform/PixelImage.h"

#include <spng.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::testing {

struct DecodedPng {
    platform::PixelImage image;  // expanded to RGBA8
    std::uint8_t colorType = 0;  // as stored in the file
};

// Decodes a PNG file with an independent reader, the way a client would.
inline std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& file) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    if (!context || spng_set_png_buffer(context.get(), file.data(), file.size()) != 0) {
        return std::nullopt;
    }
    spng_ihdr header{};
    std::size_t length = 0;
    if (spng_get_ihdr(context.get(), &header) != 0 ||
        spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &length) != 0) {
        return std::nullopt;
    }
    DecodedPng decoded;
    decoded.colorType = header.color_type;
    decoded.image.width = static_cast<int>(header.width);
    decoded.image.height = static_cast<int>(header.height);
    decoded.image.rgba.resize(length);
    if (spng_decode_image(context.get(), decoded.image.rgba.data(), length, SPNG_FMT_RGBA8, 0) != 0) {
        return std::nullopt;
    }
    return decoded;
}

inline std::vector<std::uint8_t> base64Decoded(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) {
            break;  // padding
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return bytes;
}

// width x height pixels of one colour.
inline platform::PixelImage solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                       std::uint8_t a = 255) {
    platform::PixelImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.rgba.insert(image.rgba.end(), {r, g, b, a});
    }
    return image;
}

// Pixels that no compressor can shrink, opaque, the same for the same seed.
inline platform::PixelImage noiseImage(int width, int height, std::uint32_t seed = 1) {
    platform::PixelImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image.rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(state);
    }
    return image;
}

} // namespace quillonix::testing
