#pragma once

#include "platform/PixelImage.h"

#include <cstddef>
#include <cstdint>

namespace quillonix {

// PNG scanlines with the "up" filter on every row: each row is led by filter
// type 2 and holds every byte less the byte above it, so flat panels and
// rows that repeat the one above become runs of zeros that compress almost
// for free. Cheap to make and cheap to compress, which is what a screenshot
// taken on every observation needs.
struct PngScanlines {
    // Bytes one row takes: the filter byte and 3 or 4 bytes per pixel.
    static std::size_t rowBytes(int width, bool withAlpha);

    // Bytes `out` must hold for `rows` rows: the rows plus one byte of slack
    // that the writer may scribble on.
    static std::size_t bufferBytes(int width, int rows, bool withAlpha);

    // Writes rows [first, end) of a valid image to `out`; the row above
    // `first` (if any) is the reference for the first of them, as in the
    // whole image. Without alpha only R, G and B are written. Answers whether
    // every pixel of those rows is opaque. When `unchangedRows` is given,
    // unchangedRows[y - first] tells whether row y's scanline is all zeros
    // after its filter byte (1) or not (0): a row the same as the one above,
    // or a black first row.
    static bool write(const platform::PixelImage& image, int first, int end, bool withAlpha, std::uint8_t* out,
                      std::uint8_t* unchangedRows = nullptr);
};

} // namespace quillonix
