#include "windows/PngEncoding.h"

#include "platform/ScreenshotTimings.h"
#include "windows/PngScanlines.h"
#include "windows/PngZlibStream.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace quillonix {
namespace {

// Two compressors, each the fastest on what it gets (bench/png_encode_bench):
// zlib's fastest level skips through the long runs of zeros that flat panels
// and repeated rows become under the "up" filter, where libdeflate's fastest
// level keeps hashing every byte; on detailed pixels such as photos
// libdeflate's is about twice as fast. Which one a buffer gets depends on
// how much of it is zeros; with zlib, whole rows of zeros do not go through
// the compressor at all (PngZlibStream).
constexpr int compressionLevel = 1;  // libdeflate's

// PNG allows chunks up to 2^31 - 1 bytes; larger image data is split.
constexpr std::size_t largestChunk = std::size_t{1} << 30;

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t colorTypeRgb = 2;
constexpr std::uint8_t colorTypeRgba = 6;

// Rows sampled by the estimate: bands of this many rows, one band in every
// `sampleEvery`, spread over the whole height.
constexpr int sampleBandRows = 4;
constexpr int sampleEvery = 48;
constexpr int leastBands = 16;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// One per thread: a compressor keeps its match-finder tables between calls
// and must not be shared.
libdeflate_compressor* compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> shared(
        libdeflate_alloc_compressor(compressionLevel));
    return shared.get();
}

// Working memory kept from one encoding to the next on the same thread: a
// screenshot is taken on every observation, and memory of that size is
// mapped fresh on every allocation (the agent hands large blocks back when
// they are freed), so each frame would otherwise pay a page fault for every
// page it writes. Contents never carry over: every user writes what it reads.
class ScratchBuffer {
public:
    std::uint8_t* reserve(std::size_t bytes) {
        if (bytes > capacity_) {
            bytes_.reset();
            capacity_ = 0;
            bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            capacity_ = bytes;
        }
        return bytes_.get();
    }

    // Gives back a buffer larger than any common screen needs, so one huge
    // capture does not keep its memory for the life of the thread.
    void trim() {
        if (capacity_ > largestKept) {
            bytes_.reset();
            capacity_ = 0;
        }
    }

private:
    static constexpr std::size_t largestKept = std::size_t{64} << 20;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
};

// The scanlines being compressed, which of them are zero rows, and the
// compressor's output.
ScratchBuffer& scanlineScratch() {
    thread_local ScratchBuffer buffer;
    return buffer;
}
ScratchBuffer& rowScratch() {
    thread_local ScratchBuffer buffer;
    return buffer;
}
ScratchBuffer& outputScratch() {
    thread_local ScratchBuffer buffer;
    return buffer;
}

// Trims both scratch buffers when it goes out of scope, whichever way.
struct ScratchTrim {
    ~ScratchTrim() {
        scanlineScratch().trim();
        rowScratch().trim();
        outputScratch().trim();
    }
};

// Points into outputScratch(): valid until the next compression on the thread.
struct Compressed {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// Whether at least half of an evenly spread sample of the bytes are zeros.
bool mostlyZeros(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t stride = 61;  // prime, so no image width lines up with it
    std::size_t zeros = 0, seen = 0;
    for (std::size_t i = 0; i < size; i += stride, ++seen) {
        zeros += data[i] == 0 ? 1 : 0;
    }
    return zeros * 2 >= seen;
}

std::optional<Compressed> libdeflateCompressed(const std::uint8_t* data, std::size_t size) {
    libdeflate_compressor* deflater = compressor();
    if (deflater == nullptr) {
        return std::nullopt;
    }
    const std::size_t bound = libdeflate_zlib_compress_bound(deflater, size);
    std::uint8_t* out = outputScratch().reserve(bound);
    Compressed compressed{out};
    compressed.size = libdeflate_zlib_compress(deflater, data, size, out, bound);
    if (compressed.size == 0) {
        return std::nullopt;
    }
    return compressed;
}

// Only for buffers zlib's 32-bit counts hold.
std::optional<Compressed> zlibCompressed(const std::uint8_t* data, std::size_t rowBytes, int rows,
                                         const std::uint8_t* unchangedRows) {
    const std::size_t bound = PngZlibStream::bound(rowBytes, rows);
    std::uint8_t* out = outputScratch().reserve(bound);
    const std::optional<std::size_t> size = PngZlibStream::write(data, rowBytes, rows, unchangedRows, out, bound);
    if (!size) {
        return std::nullopt;
    }
    return Compressed{out, *size};
}

// `rows` scanlines of `rowBytes` bytes; unchangedRows as PngScanlines::write
// answers it.
std::optional<Compressed> compressedScanlines(const std::uint8_t* data, std::size_t rowBytes, int rows,
                                              const std::uint8_t* unchangedRows) {
    const platform::ScreenshotTimings::Scope timing(platform::ScreenshotTimings::Phase::compression);
    constexpr std::size_t zlibLargest = std::size_t{1} << 30;
    const std::size_t size = rowBytes * static_cast<std::size_t>(rows);
    return size <= zlibLargest && mostlyZeros(data, size) ? zlibCompressed(data, rowBytes, rows, unchangedRows)
                                                          : libdeflateCompressed(data, size);
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.insert(out.end(), {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void appendChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data, std::size_t size) {
    appendBigEndian(out, static_cast<std::uint32_t>(size));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    appendBigEndian(out, libdeflate_crc32(0, out.data() + typeStart, size + type.size()));
}

std::vector<std::uint8_t> pngFile(int width, int height, bool withAlpha, const Compressed& imageData) {
    const std::size_t chunks = std::max<std::size_t>(1, (imageData.size + largestChunk - 1) / largestChunk);
    std::vector<std::uint8_t> file;
    file.reserve(signature.size() + 25 + chunks * 12 + imageData.size + 12);
    file.insert(file.end(), signature.begin(), signature.end());

    std::array<std::uint8_t, 13> header{};
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const std::array<std::uint8_t, 8> size{static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                           static_cast<std::uint8_t>(w >> 8),  static_cast<std::uint8_t>(w),
                                           static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                                           static_cast<std::uint8_t>(h >> 8),  static_cast<std::uint8_t>(h)};
    std::copy(size.begin(), size.end(), header.begin());
    header[8] = 8;  // bits per channel
    header[9] = withAlpha ? colorTypeRgba : colorTypeRgb;
    // Compression, filter method and interlacing stay 0: deflate, the five
    // standard filters, no interlacing.
    appendChunk(file, "IHDR", header.data(), header.size());

    for (std::size_t offset = 0; offset < imageData.size || offset == 0; offset += largestChunk) {
        appendChunk(file, "IDAT", imageData.bytes + offset, std::min(largestChunk, imageData.size - offset));
    }
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

} // namespace

std::optional<std::vector<std::uint8_t>> pngEncoded(const platform::PixelImage& image) {
    if (!image.isValid()) {
        return std::nullopt;
    }
    const ScratchTrim trim;
    try {
        // Room for either layout: most captures are opaque and are written
        // without alpha in a single pass; the rest are written again with it.
        std::uint8_t* scanlines =
            scanlineScratch().reserve(PngScanlines::bufferBytes(image.width, image.height, true));
        std::uint8_t* unchangedRows = rowScratch().reserve(static_cast<std::size_t>(image.height));
        bool withAlpha = false;
        {
            const platform::ScreenshotTimings::Scope timing(platform::ScreenshotTimings::Phase::scanlines);
            withAlpha = !PngScanlines::write(image, 0, image.height, false, scanlines, unchangedRows);
            if (withAlpha) {
                PngScanlines::write(image, 0, image.height, true, scanlines, unchangedRows);
            }
        }
        std::optional<Compressed> compressed = compressedScanlines(
            scanlines, PngScanlines::rowBytes(image.width, withAlpha), image.height, unchangedRows);
        if (!compressed) {
            return std::nullopt;
        }
        return pngFile(image.width, image.height, withAlpha, *compressed);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::size_t pngSizeEstimate(const platform::PixelImage& image) {
    if (!image.isValid()) {
        return 0;
    }
    const int bandRows = std::min(sampleBandRows, image.height);
    // At least a handful of bands, so a short image is not judged by one
    // strip of it.
    const int bands = std::max({1, image.height / (sampleBandRows * sampleEvery),
                                std::min(leastBands, image.height / bandRows)});
    const ScratchTrim trim;
    try {
        const int sampledRows = bandRows * bands;
        std::uint8_t* sample = scanlineScratch().reserve(PngScanlines::bufferBytes(image.width, sampledRows, true));
        std::uint8_t* unchangedRows = rowScratch().reserve(static_cast<std::size_t>(sampledRows));
        const auto writeBands = [&](bool withAlpha) {
            bool opaque = true;
            std::size_t used = 0;
            for (int band = 0; band < bands; ++band) {
                // Band centres spread evenly from top to bottom.
                const long long centre = (2LL * band + 1) * image.height / (2LL * bands);
                const int top = std::clamp(static_cast<int>(centre) - bandRows / 2, 0, image.height - bandRows);
                opaque = PngScanlines::write(image, top, top + bandRows, withAlpha, sample + used,
                                             unchangedRows + band * bandRows) &&
                         opaque;
                used += PngScanlines::rowBytes(image.width, withAlpha) * static_cast<std::size_t>(bandRows);
            }
            return opaque;
        };
        bool withAlpha = false;
        if (!writeBands(false)) {
            withAlpha = true;
            writeBands(true);
        }
        std::optional<Compressed> compressed =
            compressedScanlines(sample, PngScanlines::rowBytes(image.width, withAlpha), sampledRows, unchangedRows);
        if (!compressed) {
            return 0;
        }
        return static_cast<std::size_t>(static_cast<double>(compressed->size) * image.height / sampledRows);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

} // namespace quillonix
