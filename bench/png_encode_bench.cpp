// Which PNG encoder, and with which settings, the screenshot path should use:
// time and file size of the product's encoder (libdeflate level 1, "up" on
// every row), libspng and libpng, each encoding the full RGBA frame, on a
// desktop capture at 1x and 2x and on a photo-like image. The "bytes"
// counter is the PNG's size; the budget is 900,000 bytes.
//
//   build/bench/png_encode_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "LibpngEncoder.h"
#include "ScreenshotImages.h"

#include "windows/PngEncoding.h"

#include <benchmark/benchmark.h>
#include <spng.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using quillonix::platform::PixelImage;

// 0 and 1: desktop captures at 1920 x 1080 and 2560 x 1600; 2: photo-like 2560 x 1600.
const PixelImage& image(std::int64_t which) {
    static const std::array<PixelImage, 3> images{quillonix::bench::desktopCapture(1920, 1080),
                                                  quillonix::bench::desktopCapture(2560, 1600),
                                                  quillonix::bench::photoLike(2560, 1600)};
    return images.at(static_cast<std::size_t>(which));
}

struct SpngSettings {
    int level;
    int filters;
};

// libspng takes whole rows in the file's layout, so an opaque frame is
// first packed to RGB, inside the timing, as the product does.
std::size_t spngEncode(const PixelImage& frame, const SpngSettings& settings) {
    const bool rgb = quillonix::bench::opaque(frame);
    std::vector<std::uint8_t> packed;
    if (rgb) {
        packed.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
        for (std::size_t pixel = 0, count = packed.size() / 3; pixel < count; ++pixel) {
            std::memcpy(&packed[pixel * 3], &frame.rgba[pixel * 4], 3);
        }
    }
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, settings.level);
    spng_set_option(context.get(), SPNG_FILTER_CHOICE, settings.filters);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(frame.width);
    header.height = static_cast<std::uint32_t>(frame.height);
    header.bit_depth = 8;
    header.color_type = rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(context.get(), &header);
    const void* pixels = rgb ? static_cast<const void*>(packed.data()) : frame.rgba.data();
    const std::size_t length = rgb ? packed.size() : frame.rgba.size();
    std::size_t size = 0;
    if (spng_encode_image(context.get(), pixels, length, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        int error = 0;
        std::free(spng_get_png_buffer(context.get(), &size, &error));
    }
    return size;
}

void report(benchmark::State& state, std::size_t bytes) {
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["budget_ok"] = bytes <= 900'000 ? 1 : 0;
}

void bmProduct(benchmark::State& state) {
    const PixelImage& frame = image(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = quillonix::pngEncoded(frame);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}

void bmSpng(benchmark::State& state, SpngSettings settings) {
    const PixelImage& frame = image(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = spngEncode(frame, settings);
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}

void bmLibpng(benchmark::State& state, quillonix::bench::LibpngSettings settings) {
    const PixelImage& frame = image(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = quillonix::bench::libpngEncoded(frame, settings);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}

void images(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(bmProduct)->Apply(images);
BENCHMARK_CAPTURE(bmSpng, default, SpngSettings{6, SPNG_FILTER_CHOICE_ALL})->Apply(images);
BENCHMARK_CAPTURE(bmSpng, level1_up, SpngSettings{1, SPNG_FILTER_CHOICE_UP})->Apply(images);
BENCHMARK_CAPTURE(bmLibpng, default, quillonix::bench::LibpngSettings{})->Apply(images);
BENCHMARK_CAPTURE(bmLibpng, level1_up, quillonix::bench::LibpngSettings{1, PNG_FILTER_UP})->Apply(images);
BENCHMARK_CAPTURE(bmLibpng, level1_sub, quillonix::bench::LibpngSettings{1, PNG_FILTER_SUB})->Apply(images);

BENCHMARK_MAIN();
