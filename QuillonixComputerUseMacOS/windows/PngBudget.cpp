#include "windows/PngBudget.h"

#include "windows/AreaResampling.h"
#include "windows/PngEncoding.h"

#include <algorithm>
#include <cmath>

namespace quillonix {
namespace {

int scaledLength(int length, double scale) {
    return std::max(1, static_cast<int>(std::trunc(static_cast<double>(length) * scale)));
}

} // namespace

std::vector<PngBudget::PixelSize> PngBudget::downscaleSizes(int width, int height) {
    std::vector<PixelSize> sizes;
    if (width < 1 || height < 1) {
        return sizes;
    }
    double scale = std::min(firstLongestSide / std::max(width, height), 1.0);
    while (scale >= smallestScale) {
        sizes.push_back(PixelSize{scaledLength(width, scale), scaledLength(height, scale)});
        scale *= scaleStep;
    }
    return sizes;
}

std::optional<BoundedPNG> PngBudget::fit(const platform::PixelImage& image, std::size_t budget) {
    std::optional<std::vector<std::uint8_t>> first = pngEncoded(image);
    if (!first) {
        return std::nullopt;
    }
    BoundedPNG best{std::move(*first), image.width, image.height};
    if (best.data.size() <= budget) {
        return best;
    }
    // Each attempt starts again from the source pixels, so rounding and
    // filtering losses never pile up across attempts.
    for (const PixelSize& size : downscaleSizes(image.width, image.height)) {
        if (size.width == image.width && size.height == image.height) {
            continue;  // the same pixels would encode to the same file again
        }
        std::optional<platform::PixelImage> smaller = areaResampled(image, size.width, size.height);
        if (!smaller) {
            return best;
        }
        std::optional<std::vector<std::uint8_t>> png = pngEncoded(*smaller);
        if (!png) {
            return best;
        }
        best = BoundedPNG{std::move(*png), size.width, size.height};
        if (best.data.size() <= budget) {
            return best;
        }
    }
    return best;
}

std::optional<BoundedPNG> boundedPngData(const platform::PixelImage& image) {
    return PngBudget::fit(image, PngBudget::screenshotBytes);
}

} // namespace quillonix
