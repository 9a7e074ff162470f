#include "windows/PngBudget.h"

#include "platform/ScreenshotTimings.h"
#include "windows/AreaResampling.h"
#include "windows/PngEncoding.h"
#include "windows/PngScanlines.h"

#include <algorithm>
#include <cmath>

namespace quillonix {
namespace {

// An image whose estimated PNG is this many times the budget is not encoded
// at its own size: the estimate is never that far off, and for a photo the
// full-size encoding would be most of the screenshot's cost, thrown away.
constexpr double farOverBudget = 2.0;

// How a PNG's size follows the pixel area when an image is shrunk: about in
// proportion (area averaging smooths grain away, so photos shrink a little
// faster, sharp edges a little slower). The guess only decides which size
// is tried next.
constexpr double bytesPerAreaExponent = 1.0;
// The least a PNG grows towards the next larger size, for deciding whether
// that size might still fit without trying it: two steps up would have to
// grow the PNG by less than 1.57 times for the one two steps up to fit,
// which no image measured does, so an answer is never more than one step
// below the largest size that fits.
constexpr double leastGrowthExponent = 0.7;

int scaledLength(int length, double scale) {
    return std::max(1, static_cast<int>(std::trunc(static_cast<double>(length) * scale)));
}

double pixelArea(int width, int height) { return static_cast<double>(width) * height; }

// A PNG size, measured or estimated, at one pixel area.
struct Measure {
    double area = 0;
    double bytes = 0;

    double predicted(double targetArea, double exponent) const {
        return bytes * std::pow(targetArea / area, exponent);
    }
};

// The downscaled attempts of one image, tried out of order: straight at the
// size predicted to fit, then narrowing down on the largest that does.
class BudgetSearch {
public:
    BudgetSearch(const platform::PixelImage& image, std::size_t budget)
        : image_(image), budget_(budget), sizes_(PngBudget::downscaleSizes(image.width, image.height)) {}

    std::optional<BoundedPNG> run() {
        const int count = static_cast<int>(sizes_.size());
        std::optional<Measure> seen;
        if (count > 0 && farOver()) {
            seen = Measure{pixelArea(image_.width, image_.height), static_cast<double>(estimate_)};
        } else {
            std::optional<std::vector<std::uint8_t>> first = pngEncoded(image_);
            if (!first) {
                return std::nullopt;
            }
            BoundedPNG full{std::move(*first), image_.width, image_.height};
            if (full.data.size() <= budget_ || count == 0) {
                return full;
            }
            seen = Measure{pixelArea(full.width, full.height), static_cast<double>(full.data.size())};
            if (sizes_.front() == PngBudget::PixelSize{image_.width, image_.height}) {
                failing_ = 0;  // the same pixels would encode to the same file again
            }
            over_ = std::move(full);
        }
        fitting_ = count;

        int next = largestPredictedToFit(*seen, failing_ + 1, fitting_);
        while (next > failing_ && next < fitting_) {
            std::optional<BoundedPNG> png = encodedAt(sizes_[next]);
            if (!png) {
                break;  // the best obtained so far is answered
            }
            const Measure measured{pixelArea(png->width, png->height), static_cast<double>(png->data.size())};
            if (png->data.size() <= budget_) {
                fitting_ = next;
                fit_ = std::move(png);
                if (next == failing_ + 1 || measured.predicted(area(next - 1), leastGrowthExponent) > budget_) {
                    break;
                }
                next = std::min(next - 1, largestPredictedToFit(measured, failing_ + 1, next));
            } else {
                failing_ = next;
                over_ = std::move(png);
                next = largestPredictedToFit(measured, next + 1, fitting_);
            }
        }
        if (fit_) {
            return fit_;
        }
        if (over_) {
            return over_;
        }
        // Nothing could be encoded below the full size: answer that.
        std::optional<std::vector<std::uint8_t>> full = pngEncoded(image_);
        if (!full) {
            return std::nullopt;
        }
        return BoundedPNG{std::move(*full), image_.width, image_.height};
    }

private:
    // Only an image whose raw scanlines are well over the budget can have a
    // PNG far over it, so smaller ones are not sampled at all.
    bool farOver() {
        const double raw = static_cast<double>(PngScanlines::rowBytes(image_.width, false)) * image_.height;
        if (raw <= farOverBudget * static_cast<double>(budget_)) {
            return false;
        }
        estimate_ = pngSizeEstimate(image_);
        return static_cast<double>(estimate_) > farOverBudget * static_cast<double>(budget_);
    }

    double area(int index) const { return pixelArea(sizes_[index].width, sizes_[index].height); }

    // The smallest index in [from, to) whose size is predicted to fit; the
    // smallest size of the range when none is.
    int largestPredictedToFit(const Measure& measure, int from, int to) const {
        for (int index = from; index < to; ++index) {
            if (measure.predicted(area(index), bytesPerAreaExponent) <= static_cast<double>(budget_)) {
                return index;
            }
        }
        return to - 1;
    }

    // Every attempt starts again from the source pixels, so rounding and
    // filtering losses never pile up across attempts.
    std::optional<BoundedPNG> encodedAt(PngBudget::PixelSize size) {
        if (size.width == image_.width && size.height == image_.height) {
            std::optional<std::vector<std::uint8_t>> png = pngEncoded(image_);
            return png ? std::optional<BoundedPNG>(BoundedPNG{std::move(*png), size.width, size.height}) : std::nullopt;
        }
        std::optional<platform::PixelImage> smaller = areaResampled(image_, size.width, size.height);
        if (!smaller) {
            return std::nullopt;
        }
        std::optional<std::vector<std::uint8_t>> png = pngEncoded(*smaller);
        return png ? std::optional<BoundedPNG>(BoundedPNG{std::move(*png), size.width, size.height}) : std::nullopt;
    }

    const platform::PixelImage& image_;
    const std::size_t budget_;
    const std::vector<PngBudget::PixelSize> sizes_;
    std::size_t estimate_ = 0;
    int failing_ = -1;  // the largest index known to be over the budget; -1 for the image's own size
    int fitting_ = 0;   // the smallest index known to fit
    std::optional<BoundedPNG> fit_;   // the PNG at `fitting_`
    std::optional<BoundedPNG> over_;  // the smallest PNG over the budget so far
};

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
    if (!image.isValid()) {
        return std::nullopt;
    }
    return BudgetSearch(image, budget).run();
}

std::optional<BoundedPNG> boundedPngData(const platform::PixelImage& image) {
    const platform::ScreenshotTimings::Scope timing(platform::ScreenshotTimings::Phase::encoding);
    return PngBudget::fit(image, PngBudget::screenshotBytes);
}

} // namespace quillonix
