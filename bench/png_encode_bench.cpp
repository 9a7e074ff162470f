// Which PNG encoder, and with which settings, the screenshot path should use:
// time and file size of libspng and libpng on screenshot-like window pixels
// at the two sizes that matter (a 1280 x 800 point window at 1x and at 2x).
//
// libpng is not a dependency of the product, so it is loaded at run time here
// and its cases are skipped when the library is missing. The "bytes" counter
// is the PNG size; the budget is 900,000 bytes.
//
//   build-*/bench/png_encode_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "platform/simulated/WindowPixels.h"
#include "windows/PngEncoding.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <png.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

std::vector<std::uint8_t> rgbRows(const PixelImage& image) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t pixel = 0, count = rgb.size() / 3; pixel < count; ++pixel) {
        std::memcpy(&rgb[pixel * 3], &image.rgba[pixel * 4], 3);
    }
    return rgb;
}

// --- libspng -------------------------------------------------------------

struct SpngSettings {
    bool rgb = true;
    int level = 6;
    int filters = SPNG_FILTER_CHOICE_ALL;
};

std::size_t spngEncode(const PixelImage& image, const std::vector<std::uint8_t>& rgb, const SpngSettings& settings) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, settings.level);
    spng_set_option(context, SPNG_FILTER_CHOICE, settings.filters);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(image.width);
    header.height = static_cast<std::uint32_t>(image.height);
    header.bit_depth = 8;
    header.color_type = settings.rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(context, &header);
    const void* pixels = settings.rgb ? static_cast<const void*>(rgb.data()) : image.rgba.data();
    const std::size_t length = settings.rgb ? rgb.size() : image.rgba.size();
    std::size_t size = 0;
    if (spng_encode_image(context, pixels, length, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        int error = 0;
        void* buffer = spng_get_png_buffer(context, &size, &error);
        std::free(buffer);
    }
    spng_ctx_free(context);
    return size;
}

// --- libpng, loaded at run time ------------------------------------------

struct Libpng {
    decltype(&png_create_write_struct) createWrite = nullptr;
    decltype(&png_create_info_struct) createInfo = nullptr;
    decltype(&png_set_write_fn) setWrite = nullptr;
    decltype(&png_get_io_ptr) ioPointer = nullptr;
    decltype(&png_set_IHDR) setHeader = nullptr;
    decltype(&png_set_compression_level) setLevel = nullptr;
    decltype(&png_set_filter) setFilter = nullptr;
    decltype(&png_write_info) writeInfo = nullptr;
    decltype(&png_write_row) writeRow = nullptr;
    decltype(&png_write_end) writeEnd = nullptr;
    decltype(&png_destroy_write_struct) destroyWrite = nullptr;

    static const Libpng* load() {
        static const std::optional<Libpng> library = []() -> std::optional<Libpng> {
            void* handle = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                return std::nullopt;
            }
            Libpng png;
            bool complete = true;
            auto bind = [&](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
                complete = complete && function != nullptr;
            };
            bind(png.createWrite, "png_create_write_struct");
            bind(png.createInfo, "png_create_info_struct");
            bind(png.setWrite, "png_set_write_fn");
            bind(png.ioPointer, "png_get_io_ptr");
            bind(png.setHeader, "png_set_IHDR");
            bind(png.setLevel, "png_set_compression_level");
            bind(png.setFilter, "png_set_filter");
            bind(png.writeInfo, "png_write_info");
            bind(png.writeRow, "png_write_row");
            bind(png.writeEnd, "png_write_end");
            bind(png.destroyWrite, "png_destroy_write_struct");
            return complete ? std::optional<Libpng>(png) : std::nullopt;
        }();
        return library ? &*library : nullptr;
    }
};

struct LibpngSettings {
    bool rgb = true;
    int level = 6;
    int filters = PNG_ALL_FILTERS;
};

// The inputs are always valid, so libpng's error path (which needs setjmp)
// is not armed: an error aborts the benchmark.
std::size_t libpngEncode(const Libpng& png, const PixelImage& image, const std::vector<std::uint8_t>& rgb,
                         const LibpngSettings& settings) {
    std::vector<std::uint8_t> output;
    png_structp write = png.createWrite(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png.createInfo(write);
    png.setWrite(
        write, &output,
        [](png_structp pointer, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(Libpng::load()->ioPointer(pointer));
            out->insert(out->end(), data, data + length);
        },
        [](png_structp) {});
    png.setHeader(write, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                  settings.rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png.setLevel(write, settings.level);
    png.setFilter(write, PNG_FILTER_TYPE_BASE, settings.filters);
    png.writeInfo(write, info);
    const std::size_t stride = static_cast<std::size_t>(image.width) * (settings.rgb ? 3 : 4);
    const std::uint8_t* rows = settings.rgb ? rgb.data() : image.rgba.data();
    for (int y = 0; y < image.height; ++y) {
        png.writeRow(write, rows + stride * y);
    }
    png.writeEnd(write, info);
    png.destroyWrite(&write, &info);
    return output.size();
}

// --- cases ---------------------------------------------------------------

void report(benchmark::State& state, std::size_t bytes) {
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["budget_ok"] = bytes <= 900'000 ? 1 : 0;
}

void bmProduct(benchmark::State& state) {
    const PixelImage& image = windowImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = quillonix::pngEncoded(image);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}

void bmSpng(benchmark::State& state, SpngSettings settings) {
    const PixelImage& image = windowImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<std::uint8_t> rgb = rgbRows(image);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = spngEncode(image, rgb, settings);
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}

void bmLibpng(benchmark::State& state, LibpngSettings settings) {
    const Libpng* png = Libpng::load();
    if (!png) {
        state.SkipWithError("libpng16.so.16 not found");
        return;
    }
    const PixelImage& image = windowImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<std::uint8_t> rgb = rgbRows(image);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = libpngEncode(*png, image, rgb, settings);
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1280, 800})->Args({2560, 1600})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(bmProduct)->Apply(sizes);

constexpr int spngFast = SPNG_FILTER_CHOICE_NONE | SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP;
BENCHMARK_CAPTURE(bmSpng, rgba_level6_all, SpngSettings{false, 6, SPNG_FILTER_CHOICE_ALL})->Apply(sizes);
BENCHMARK_CAPTURE(bmSpng, rgb_level6_all, SpngSettings{true, 6, SPNG_FILTER_CHOICE_ALL})->Apply(sizes);
BENCHMARK_CAPTURE(bmSpng, rgb_level3_all, SpngSettings{true, 3, SPNG_FILTER_CHOICE_ALL})->Apply(sizes);
BENCHMARK_CAPTURE(bmSpng, rgb_level3_fast, SpngSettings{true, 3, spngFast})->Apply(sizes);
BENCHMARK_CAPTURE(bmSpng, rgb_level1_fast, SpngSettings{true, 1, spngFast})->Apply(sizes);
BENCHMARK_CAPTURE(bmSpng, rgb_level3_sub, SpngSettings{true, 3, SPNG_FILTER_CHOICE_SUB})->Apply(sizes);

BENCHMARK_CAPTURE(bmLibpng, rgba_level6_all, LibpngSettings{false, 6, PNG_ALL_FILTERS})->Apply(sizes);
BENCHMARK_CAPTURE(bmLibpng, rgb_level6_all, LibpngSettings{true, 6, PNG_ALL_FILTERS})->Apply(sizes);
BENCHMARK_CAPTURE(bmLibpng, rgb_level3_all, LibpngSettings{true, 3, PNG_ALL_FILTERS})->Apply(sizes);
BENCHMARK_CAPTURE(bmLibpng, rgb_level3_fast, LibpngSettings{true, 3, PNG_FAST_FILTERS})->Apply(sizes);
BENCHMARK_CAPTURE(bmLibpng, rgb_level1_fast, LibpngSettings{true, 1, PNG_FAST_FILTERS})->Apply(sizes);
BENCHMARK_CAPTURE(bmLibpng, rgb_level3_sub, LibpngSettings{true, 3, PNG_FILTER_SUB})->Apply(sizes);

BENCHMARK_MAIN();
