#pragma once

#include "platform/PixelImage.h"

#include <png.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::testing {

struct DecodedPng {
    platform::PixelImage image;  // expanded to RGBA8
    std::uint8_t colorType = 0;  // as stored in the file: 2 (RGB) or 6 (RGBA)
};

// Decodes a PNG file with libpng, the reference reader, which also checks
// every chunk's CRC and the image data's checksum.
inline std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& file) {
    constexpr std::size_t colorTypeOffset = 8 + 8 + 9;  // signature, IHDR length and type, then 9 header bytes
    if (file.size() <= colorTypeOffset) {
        return std::nullopt;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    DecodedPng decoded;
    decoded.colorType = file[colorTypeOffset];
    decoded.image.width = static_cast<int>(png.width);
    decoded.image.height = static_cast<int>(png.height);
    decoded.image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, decoded.image.rgba.data(), 0, nullptr)) {
        png_image_free(&png);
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

// Photo-like: smooth gradients with grain, which compresses only somewhat.
inline platform::PixelImage grainyImage(int width, int height, std::uint32_t seed = 1) {
    platform::PixelImage image = noiseImage(width, height, seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            pixel[0] = static_cast<std::uint8_t>(40 + x * 150 / width + pixel[0] % 12);
            pixel[1] = static_cast<std::uint8_t>(60 + y * 120 / height + pixel[1] % 12);
            pixel[2] = static_cast<std::uint8_t>(90 + (x + y) * 100 / (width + height) + pixel[2] % 12);
        }
    }
    return image;
}

} // namespace quillonix::testing
