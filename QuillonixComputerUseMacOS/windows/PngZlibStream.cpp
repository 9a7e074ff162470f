#include "windows/PngZlibStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <array>

namespace quillonix {
namespace {

constexpr int streamLevel = 1;
constexpr int streamMemoryLevel = 8;  // zlib's default; 9 measured slower and no smaller
// What zlib writes in front of a stream at its fastest level (deflate with
// a 32 KiB window, no dictionary): its own stream and ours are the same.
constexpr std::array<std::uint8_t, 2> zlibHeader{0x78, 0x01};

constexpr int longestMatch = 258;
constexpr int shortestMatch = 3;

// Lengths 3 to 258 as deflate codes them: symbol 257 + index, extra bits.
constexpr std::array<int, 29> lengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> lengthExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Deflate's bit order: values least significant bit first, Huffman codes
// most significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    void bits(std::uint32_t value, int count) {
        pending_ |= static_cast<std::uint64_t>(value) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_[written_++] = static_cast<std::uint8_t>(pending_);
            pending_ >>= 8;
            filled_ -= 8;
        }
    }

    void code(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit) reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
        bits(reversed, length);
    }

    void toByteBoundary() {
        if (filled_ > 0) bits(0, 8 - filled_);
    }

    void byte(std::uint8_t value) { bits(value, 8); }

    std::size_t written() const { return written_; }

private:
    std::uint8_t* out_;
    std::size_t written_ = 0;
    std::uint64_t pending_ = 0;
    int filled_ = 0;
};

// The fixed Huffman code of a literal/length symbol.
void fixedSymbol(BitWriter& out, int symbol) {
    if (symbol < 144) {
        out.code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        out.code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        out.code(symbol - 256, 7);
    } else {
        out.code(0xC0 + symbol - 280, 8);
    }
}

// A match of `length` bytes (3 to 258) at distance 1: the byte before, again.
void repeatOfTheByteBefore(BitWriter& out, int length) {
    int index = static_cast<int>(lengthBase.size()) - 1;
    while (lengthBase[index] > length) --index;
    fixedSymbol(out, 257 + index);
    if (lengthExtraBits[index] > 0) out.bits(static_cast<std::uint32_t>(length - lengthBase[index]), lengthExtraBits[index]);
    out.code(0, 5);  // distance code 0: distance 1
}

// One block of fixed codes for `rows` zero rows: each row's filter byte,
// one literal zero, and the rest of its zeros as repeats of the zero
// before; then an empty stored block, which brings the stream back to a
// byte boundary for zlib to go on from.
std::size_t zeroRowsBlock(const std::uint8_t* scanlines, std::size_t rowBytes, int rows, std::uint8_t* out) {
    BitWriter bits(out);
    bits.bits(0, 1);  // not the last block
    bits.bits(1, 2);  // fixed codes
    for (int row = 0; row < rows; ++row) {
        fixedSymbol(bits, scanlines[static_cast<std::size_t>(row) * rowBytes]);
        std::size_t zeros = rowBytes - 1;
        if (zeros == 0) continue;
        fixedSymbol(bits, 0);
        --zeros;
        for (; zeros >= longestMatch; zeros -= longestMatch) repeatOfTheByteBefore(bits, longestMatch);
        if (zeros >= shortestMatch) {
            repeatOfTheByteBefore(bits, static_cast<int>(zeros));
        } else {
            for (; zeros > 0; --zeros) fixedSymbol(bits, 0);
        }
    }
    fixedSymbol(bits, 256);  // end of block
    bits.bits(0, 1);
    bits.bits(0, 2);  // stored
    bits.toByteBoundary();
    for (const std::uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) bits.byte(byte);  // no bytes stored
    return bits.written();
}

// Upper bound of zeroRowsBlock's bytes.
std::size_t zeroRowsBlockBound(std::size_t rowBytes, int rows) {
    // Per row: two literals of at most 9 bits, a repeat of at most 8 + 5 + 5
    // bits per 258 bytes and one more, or two more literals.
    const std::size_t rowBits = 18 + (rowBytes / longestMatch + 1) * 18 + 18;
    return (static_cast<std::size_t>(rows) * rowBits + 3 + 7 + 3 + 7) / 8 + 4 + 1;
}

struct RawDeflate {
    z_stream stream{};
    bool open = false;
    ~RawDeflate() {
        if (open) deflateEnd(&stream);
    }
};

void storeBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// Whether rows [row, row + leastRunRows) are all zero rows.
bool runStarts(const std::uint8_t* unchangedRows, int row, int rows) {
    if (row + PngZlibStream::leastRunRows > rows) return false;
    for (int next = row; next < row + PngZlibStream::leastRunRows; ++next) {
        if (!unchangedRows[next]) return false;
    }
    return true;
}

} // namespace

std::size_t PngZlibStream::bound(std::size_t rowBytes, int rows) {
    const std::size_t size = rowBytes * static_cast<std::size_t>(rows);
    // zlib's own bound for the whole buffer (deflateBound's formula for its
    // default window and memory level), the overhead of a block cut short
    // and a flush after every stretch, the blocks of the runs, the header and the checksum.
    const std::size_t zlibBound = size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
    const std::size_t stretches = static_cast<std::size_t>(rows) / leastRunRows + 2;
    return zlibBound + stretches * 20 + zeroRowsBlockBound(rowBytes, rows) + zlibHeader.size() + 4;
}

std::optional<std::size_t> PngZlibStream::write(const std::uint8_t* scanlines, std::size_t rowBytes, int rows,
                                                const std::uint8_t* unchangedRows, std::uint8_t* out,
                                                std::size_t capacity) {
    if (capacity < bound(rowBytes, rows)) return std::nullopt;
    RawDeflate z;
    if (deflateInit2(&z.stream, streamLevel, Z_DEFLATED, -MAX_WBITS, streamMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    z.open = true;
    std::size_t used = 0;
    for (const std::uint8_t byte : zlibHeader) out[used++] = byte;

    // zlib's stretch of rows [first, end), the last one finishing the stream.
    const auto deflated = [&](int first, int end, bool last) {
        z.stream.next_in = const_cast<Bytef*>(scanlines + static_cast<std::size_t>(first) * rowBytes);
        z.stream.avail_in = static_cast<uInt>(static_cast<std::size_t>(end - first) * rowBytes);
        z.stream.next_out = out + used;
        z.stream.avail_out = static_cast<uInt>(capacity - used);
        const int status = deflate(&z.stream, last ? Z_FINISH : Z_FULL_FLUSH);
        // All output out: with room to spare, no byte is left pending.
        if (status != (last ? Z_STREAM_END : Z_OK) || z.stream.avail_in != 0 || z.stream.avail_out == 0) {
            return false;
        }
        used = capacity - z.stream.avail_out;
        return true;
    };

    int stretch = 0;  // the first row not yet written
    for (int row = 0; row < rows;) {
        if (!unchangedRows || !runStarts(unchangedRows, row, rows)) {
            ++row;
            continue;
        }
        int end = row + leastRunRows;
        while (end < rows && unchangedRows[end]) ++end;
        if (stretch < row && !deflated(stretch, row, false)) return std::nullopt;
        used += zeroRowsBlock(scanlines + static_cast<std::size_t>(row) * rowBytes, rowBytes, end - row, out + used);
        stretch = row = end;
    }
    // The rest, if any, and the last block.
    if (!deflated(stretch, rows, true)) return std::nullopt;

    storeBigEndian(out + used, libdeflate_adler32(1, scanlines, rowBytes * static_cast<std::size_t>(rows)));
    return used + 4;
}

} // namespace quillonix
