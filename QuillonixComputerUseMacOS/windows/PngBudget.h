#pragma once

#include "platform/PixelImage.h"
#include "windows/WindowScreenshot.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace quillonix {

// How large a screenshot PNG may be, and how it is shrunk to get there.
struct PngBudget {
    static constexpr std::size_t screenshotBytes = 900'000;
    static constexpr double firstLongestSide = 1280;
    static constexpr double scaleStep = 0.85;
    static constexpr double smallestScale = 0.25;

    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    // The sizes tried, in order, once the image's own PNG is over the
    // budget: from a longest side of at most 1280 pixels, each scale 0.85 of
    // the one before, down to 0.25. Empty when even the first scale would be
    // below 0.25 (a longest side above 5120 pixels).
    static std::vector<PixelSize> downscaleSizes(int width, int height);

    // boundedPngData with any budget, so the boundary can be tried on small
    // images.
    static std::optional<BoundedPNG> fit(const platform::PixelImage& image, std::size_t budget);
};

} // namespace quillonix
