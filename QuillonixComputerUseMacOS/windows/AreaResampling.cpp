#include "windows/AreaResampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillonix {
namespace {

// For each output index along one axis: the source indices it covers and
// their weights, which add up to 1.
struct AxisWeights {
    std::vector<int> first;        // first source index of output i
    std::vector<int> count;        // how many source indices output i covers
    std::vector<std::size_t> offset;  // where output i's weights start
    std::vector<float> weights;
};

AxisWeights axisWeights(int sourceLength, int targetLength) {
    AxisWeights axis;
    axis.first.resize(targetLength);
    axis.count.resize(targetLength);
    axis.offset.resize(targetLength);
    const double ratio = static_cast<double>(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double low = i * ratio;
        const double high = i + 1 == targetLength ? sourceLength : (i + 1) * ratio;
        const int begin = std::clamp(static_cast<int>(std::floor(low)), 0, sourceLength - 1);
        const int end = std::clamp(static_cast<int>(std::ceil(high)), begin + 1, sourceLength);
        axis.offset[i] = axis.weights.size();
        int first = -1;
        int count = 0;
        for (int j = begin; j < end; ++j) {
            const double covered = std::min(high, j + 1.0) - std::max(low, static_cast<double>(j));
            // Slivers from rounding at exact pixel boundaries carry no weight
            // and would only cost a row of work.
            if (covered <= 1e-9) {
                continue;
            }
            if (first < 0) {
                first = j;
            }
            axis.weights.push_back(static_cast<float>(covered / (high - low)));
            ++count;
        }
        axis.first[i] = first < 0 ? begin : first;
        if (count == 0) {
            axis.weights.push_back(1.0f);
            count = 1;
        }
        axis.count[i] = count;
    }
    return axis;
}

// One source row resampled across: premultiplied R, G, B and alpha per
// output pixel.
void resampleRow(const std::uint8_t* row, const AxisWeights& across, int width, float* out) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* pixel = row + static_cast<std::size_t>(across.first[x]) * 4;
        const float* weight = across.weights.data() + across.offset[x];
        float red = 0, green = 0, blue = 0, alpha = 0;
        for (int k = 0; k < across.count[x]; ++k, pixel += 4) {
            const float covered = weight[k] * pixel[3];
            red += covered * pixel[0];
            green += covered * pixel[1];
            blue += covered * pixel[2];
            alpha += covered;
        }
        out[x * 4] = red;
        out[x * 4 + 1] = green;
        out[x * 4 + 2] = blue;
        out[x * 4 + 3] = alpha;
    }
}

std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

std::optional<platform::PixelImage> areaResampled(const platform::PixelImage& source, int width, int height) {
    if (!source.isValid() || width < 1 || height < 1 || width > source.width || height > source.height) {
        return std::nullopt;
    }
    const AxisWeights across = axisWeights(source.width, width);
    const AxisWeights down = axisWeights(source.height, height);

    platform::PixelImage target;
    target.width = width;
    target.height = height;
    target.rgba.resize(static_cast<std::size_t>(width) * height * 4);

    const std::size_t rowFloats = static_cast<std::size_t>(width) * 4;
    std::vector<float> sum(rowFloats);
    // Output rows advance monotonically through the source, and neighbouring
    // output rows share at most their boundary row, so one cached row saves
    // resampling it twice.
    std::vector<float> cached(rowFloats);
    int cachedRow = -1;
    const std::size_t sourceStride = static_cast<std::size_t>(source.width) * 4;

    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* weight = down.weights.data() + down.offset[y];
        for (int k = 0; k < down.count[y]; ++k) {
            const int sourceRow = down.first[y] + k;
            if (sourceRow != cachedRow) {
                resampleRow(source.rgba.data() + sourceStride * sourceRow, across, width, cached.data());
                cachedRow = sourceRow;
            }
            const float w = weight[k];
            for (std::size_t i = 0; i < rowFloats; ++i) {
                sum[i] += w * cached[i];
            }
        }
        std::uint8_t* out = target.rgba.data() + rowFloats * y;
        for (int x = 0; x < width; ++x) {
            const float* pixel = sum.data() + static_cast<std::size_t>(x) * 4;
            const float alpha = pixel[3];
            if (alpha <= 0.0f) {
                out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = out[x * 4 + 3] = 0;
                continue;
            }
            out[x * 4] = toByte(pixel[0] / alpha);
            out[x * 4 + 1] = toByte(pixel[1] / alpha);
            out[x * 4 + 2] = toByte(pixel[2] / alpha);
            out[x * 4 + 3] = toByte(alpha);
        }
    }
    return target;
}

} // namespace quillonix
