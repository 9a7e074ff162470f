#include "windows/PngScanlines.h"

#include <cstring>
#include <vector>

namespace quillonix {
namespace {

constexpr std::uint8_t upFilter = 2;
constexpr std::uint64_t highBits = 0x8080808080808080ull;
constexpr std::uint64_t alphaBytes = 0xFF000000FF000000ull;
constexpr std::uint64_t colourBytes = ~alphaBytes;

// Eight byte-wise subtractions modulo 256 at once, without borrows crossing
// from one byte into the next.
std::uint64_t bytewiseDifference(std::uint64_t a, std::uint64_t b) {
    return ((a | highBits) - (b & ~highBits)) ^ ((a ^ ~b) & highBits);
}

std::uint64_t load64(const std::uint8_t* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

struct RowFacts {
    bool opaque = true;
    bool unchanged = true;  // every byte written is zero
};

// One row without alpha, two pixels per step. Each pixel is stored as four
// bytes and the pointer advances by three, so the fourth byte is always
// overwritten by the next pixel (or the next row's filter byte, or the
// buffer's slack byte).
RowFacts writeRgbRow(const std::uint8_t* row, const std::uint8_t* above, int width, std::uint8_t* out) {
    std::uint64_t alpha = alphaBytes;
    std::uint64_t changed = 0;
    int x = 0;
    for (; x + 2 <= width; x += 2, row += 8, above += 8, out += 6) {
        const std::uint64_t pixels = load64(row);
        alpha &= pixels;
        const std::uint64_t difference = bytewiseDifference(pixels, load64(above));
        changed |= difference;
        const auto first = static_cast<std::uint32_t>(difference);
        const auto second = static_cast<std::uint32_t>(difference >> 32);
        std::memcpy(out, &first, 4);
        std::memcpy(out + 3, &second, 4);
    }
    RowFacts facts{alpha == alphaBytes, (changed & colourBytes) == 0};
    if (x < width) {
        for (int channel = 0; channel < 3; ++channel) {
            out[channel] = static_cast<std::uint8_t>(row[channel] - above[channel]);
            facts.unchanged = facts.unchanged && out[channel] == 0;
        }
        facts.opaque = facts.opaque && row[3] == 255;
    }
    return facts;
}

RowFacts writeRgbaRow(const std::uint8_t* row, const std::uint8_t* above, int width, std::uint8_t* out) {
    const std::size_t bytes = static_cast<std::size_t>(width) * 4;
    std::uint8_t alpha = 255;
    std::uint8_t changed = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        changed |= out[i];
    }
    for (std::size_t i = 3; i < bytes; i += 4) {
        alpha &= row[i];
    }
    return RowFacts{alpha == 255, changed == 0};
}

} // namespace

std::size_t PngScanlines::rowBytes(int width, bool withAlpha) {
    return 1 + static_cast<std::size_t>(width) * (withAlpha ? 4 : 3);
}

std::size_t PngScanlines::bufferBytes(int width, int rows, bool withAlpha) {
    return rowBytes(width, withAlpha) * static_cast<std::size_t>(rows) + 1;
}

bool PngScanlines::write(const platform::PixelImage& image, int first, int end, bool withAlpha, std::uint8_t* out,
                         std::uint8_t* unchangedRows) {
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    // The row above the top row is all zeros, as PNG defines it.
    const std::vector<std::uint8_t> zeros(first == 0 ? stride : 0);
    const std::size_t outStride = rowBytes(image.width, withAlpha);
    bool opaque = true;
    for (int y = first; y < end; ++y, out += outStride) {
        const std::uint8_t* row = image.rgba.data() + stride * static_cast<std::size_t>(y);
        const std::uint8_t* above = y == 0 ? zeros.data() : row - stride;
        out[0] = upFilter;
        const RowFacts facts = withAlpha ? writeRgbaRow(row, above, image.width, out + 1)
                                         : writeRgbRow(row, above, image.width, out + 1);
        opaque = opaque && facts.opaque;
        if (unchangedRows) unchangedRows[y - first] = facts.unchanged ? 1 : 0;
    }
    return opaque;
}

} // namespace quillonix
