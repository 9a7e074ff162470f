#pragma once

#include "platform/PixelImage.h"

#include <optional>

namespace quillonix {

// The image shrunk to width x height by area averaging: every output pixel is
// the coverage-weighted mean of the source pixels under it, averaged with
// premultiplied alpha so transparent pixels do not bleed their colour into
// the result. Nothing for an invalid source, a size below 1 x 1 or a size
// larger than the source on either axis.
std::optional<platform::PixelImage> areaResampled(const platform::PixelImage& source, int width, int height);

} // namespace quillonix
