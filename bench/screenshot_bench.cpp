// What a screenshot costs an observation once the pixels are captured:
// shrinking, the bounded PNG (first encoding plus the downscaled attempts it
// needs) and the whole screenshot outcome with its Base64 text, on
// window-like pixels at 1x and 2x of a 1280 x 800 point window.
//
//   build-*/bench/screenshot_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "platform/simulated/WindowPixels.h"
#include "windows/AreaResampling.h"
#include "windows/WindowScreenshot.h"

#include <benchmark/benchmark.h>

#include <map>
#include <utility>

namespace {

using quillonix::platform::PixelImage;

const PixelImage& windowImage(int width, int height) {
    static std::map<std::pair<int, int>, PixelImage> images;
    auto [entry, inserted] = images.try_emplace({width, height});
    if (inserted) {
        entry->second = quillonix::platform::simulated::renderWindowPixels(
            quillonix::platform::simulated::ContentPattern::document, 7, width, height);
    }
    return entry->second;
}

void bmAreaResampleToHalf(benchmark::State& state) {
    const PixelImage& image = windowImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillonix::areaResampled(image, image.width / 2, image.height / 2));
    }
}

void bmBoundedPng(benchmark::State& state) {
    const PixelImage& image = windowImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::optional<quillonix::BoundedPNG> png;
    for (auto _ : state) {
        png = quillonix::boundedPngData(image);
        benchmark::DoNotOptimize(png);
    }
    state.counters["bytes"] = png ? static_cast<double>(png->data.size()) : 0;
    state.counters["width"] = png ? png->width : 0;
}

void bmScreenshotOutcome(benchmark::State& state) {
    const quillonix::CapturedImage captured{
        windowImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
        quillonix::screenCaptureKitEngine};
    const auto bounds = quillonix::platform::makeRect(0, 0, 1280, 800);
    std::size_t characters = 0;
    for (auto _ : state) {
        auto outcome = quillonix::screenshotOutcome(true, true, captured, bounds);
        characters = outcome.screenshot ? outcome.screenshot->data.size() : 0;
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["base64_chars"] = static_cast<double>(characters);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1280, 800})->Args({2560, 1600})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(bmAreaResampleToHalf)->Apply(sizes);
BENCHMARK(bmBoundedPng)->Apply(sizes);
BENCHMARK(bmScreenshotOutcome)->Apply(sizes);

BENCHMARK_MAIN();
