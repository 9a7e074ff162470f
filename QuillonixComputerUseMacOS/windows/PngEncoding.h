#pragma once

#include "platform/PixelImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillonix {

// A complete PNG file of the image's pixels, 8 bits per channel. An image
// whose every pixel is opaque is written without an alpha channel, which
// keeps the same pixels in fewer bytes. Nothing when the image is invalid or
// the encoder fails.
std::optional<std::vector<std::uint8_t>> pngEncoded(const platform::PixelImage& image);

// About how many bytes pngEncoded would answer for a valid image, from
// compressing an evenly spread sample of its rows: a small part of the cost
// of the encoding itself. Good to tell an image far over a budget from one
// near it, not to decide the budget itself.
std::size_t pngSizeEstimate(const platform::PixelImage& image);

} // namespace quillonix
