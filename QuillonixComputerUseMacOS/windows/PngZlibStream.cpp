#include "windows/PngZlibStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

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

// How one zero row is written: its filter byte, one literal zero, and the
// rest of its zeros as repeats of the zero before (258 bytes each, then the
// remainder as one shorter repeat, or as one or two more literal zeros).
struct ZeroRow {
    std::size_t zeros = 0;       // after the filter byte
    std::size_t fullRepeats = 0;
    int restRepeat = 0;          // 0, or 3 to 257
    int restLiterals = 0;        // 0 to 2

    explicit ZeroRow(std::size_t rowBytes) : zeros(rowBytes - 1) {
        if (zeros == 0) return;
        const std::size_t repeated = zeros - 1;
        fullRepeats = repeated / longestMatch;
        const int rest = static_cast<int>(repeated % longestMatch);
        if (rest >= shortestMatch) {
            restRepeat = rest;
        } else {
            restLiterals = rest;
        }
    }
};

// Index into lengthBase of a repeat length.
int lengthIndex(int length) {
    int index = static_cast<int>(lengthBase.size()) - 1;
    while (lengthBase[index] > length) --index;
    return index;
}

// The rows of a run in whatever codes `symbol` writes a literal/length
// symbol with; a repeat's distance (1) is written by `distance`.
template <typename Symbol, typename Distance>
void zeroRowsData(BitWriter& bits, const std::uint8_t* scanlines, std::size_t rowBytes, int rows, Symbol symbol,
                  Distance distance) {
    const ZeroRow plan(rowBytes);
    const auto repeat = [&](int length) {
        const int index = lengthIndex(length);
        symbol(257 + index);
        if (lengthExtraBits[index] > 0) {
            bits.bits(static_cast<std::uint32_t>(length - lengthBase[index]), lengthExtraBits[index]);
        }
        distance();
    };
    for (int row = 0; row < rows; ++row) {
        symbol(scanlines[static_cast<std::size_t>(row) * rowBytes]);
        if (plan.zeros == 0) continue;
        symbol(0);
        for (std::size_t full = 0; full < plan.fullRepeats; ++full) repeat(longestMatch);
        if (plan.restRepeat > 0) repeat(plan.restRepeat);
        for (int literal = 0; literal < plan.restLiterals; ++literal) symbol(0);
    }
}

// Canonical Huffman codes of code lengths, as deflate assigns them.
template <std::size_t Count>
std::array<std::uint32_t, Count> canonicalCodes(const std::array<int, Count>& lengths) {
    std::array<int, 16> perLength{};
    for (const int length : lengths) ++perLength[length];
    perLength[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    for (int length = 1; length < 16; ++length) {
        code = (code + static_cast<std::uint32_t>(perLength[length - 1])) << 1;
        next[length] = code;
    }
    std::array<std::uint32_t, Count> codes{};
    for (std::size_t symbol = 0; symbol < Count; ++symbol) {
        if (lengths[symbol] > 0) codes[symbol] = next[lengths[symbol]]++;
    }
    return codes;
}

constexpr int literalLengthSymbols = 286;
constexpr int endOfBlock = 256;
// Code lengths are themselves coded: these eight symbols (the lengths 0 to
// 4 and the three repeat codes) all get 3 bits, a complete code.
constexpr std::array<int, 19> codeLengthOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr std::array<int, 8> codeLengthSymbolsUsed{0, 1, 2, 3, 4, 16, 17, 18};

// A block with codes made for the run: a zero row takes a few bits per 258
// bytes where the fixed codes take 13. Only for runs whose rows share one
// filter byte (all of ours), so that at most five symbols are used and no
// code is longer than 4 bits.
void dynamicZeroRowsBlock(BitWriter& bits, const std::uint8_t* scanlines, std::size_t rowBytes, int rows) {
    // How often each symbol comes in a row; the end of the block once.
    std::array<std::size_t, literalLengthSymbols> uses{};
    const ZeroRow plan(rowBytes);
    const int filter = scanlines[0];
    uses[filter] += 2;  // ahead of a single repeat of the same count
    if (plan.zeros > 0) {
        uses[0] += 1 + static_cast<std::size_t>(plan.restLiterals);
        uses[257 + lengthIndex(longestMatch)] += plan.fullRepeats * 2 + 1;
        if (plan.restRepeat > 0) uses[257 + lengthIndex(plan.restRepeat)] += 1;
    }
    std::vector<int> symbols;
    for (int symbol = 0; symbol < literalLengthSymbols; ++symbol) {
        if (uses[symbol] > 0) symbols.push_back(symbol);
    }
    std::stable_sort(symbols.begin(), symbols.end(), [&](int a, int b) { return uses[a] > uses[b]; });
    symbols.push_back(endOfBlock);
    // Lengths 1, 2, ..., n - 1, n - 1: a complete code, the most used
    // symbol the shortest.
    std::array<int, literalLengthSymbols> lengths{};
    for (std::size_t rank = 0; rank < symbols.size(); ++rank) {
        lengths[symbols[rank]] = static_cast<int>(std::min(rank + 1, symbols.size() - 1));
    }
    const std::array<std::uint32_t, literalLengthSymbols> codes = canonicalCodes(lengths);
    int highest = endOfBlock;
    for (const int symbol : symbols) highest = std::max(highest, symbol);

    std::array<int, 19> codeLengthLengths{};
    for (const int symbol : codeLengthSymbolsUsed) codeLengthLengths[symbol] = 3;
    const std::array<std::uint32_t, 19> codeLengthCodes = canonicalCodes(codeLengthLengths);

    bits.bits(0, 1);  // not the last block
    bits.bits(2, 2);  // codes of its own
    bits.bits(static_cast<std::uint32_t>(highest + 1 - 257), 5);
    bits.bits(0, 5);  // one distance code
    bits.bits(18 - 4, 4);  // code length codes up to the one for length 1
    for (int index = 0; index < 18; ++index) bits.bits(static_cast<std::uint32_t>(codeLengthLengths[codeLengthOrder[index]]), 3);
    // The literal/length code lengths, then the distance code's (1), with
    // runs of zeros as repeat codes.
    std::vector<int> sequence(lengths.begin(), lengths.begin() + highest + 1);
    sequence.push_back(1);
    for (std::size_t at = 0; at < sequence.size();) {
        std::size_t run = 0;
        while (sequence[at] == 0 && at + run < sequence.size() && sequence[at + run] == 0 && run < 138) ++run;
        if (run >= 11) {
            bits.code(codeLengthCodes[18], 3);
            bits.bits(static_cast<std::uint32_t>(run - 11), 7);
        } else if (run >= 3) {
            bits.code(codeLengthCodes[17], 3);
            bits.bits(static_cast<std::uint32_t>(run - 3), 3);
        } else {
            run = 1;
            bits.code(codeLengthCodes[sequence[at]], 3);
        }
        at += run;
    }
    zeroRowsData(
        bits, scanlines, rowBytes, rows, [&](int symbol) { bits.code(codes[symbol], lengths[symbol]); },
        [&] { bits.code(0, 1); });
    bits.code(codes[endOfBlock], lengths[endOfBlock]);
}

// A block of the fixed codes, for a run whose rows differ in filter byte.
void fixedZeroRowsBlock(BitWriter& bits, const std::uint8_t* scanlines, std::size_t rowBytes, int rows) {
    bits.bits(0, 1);  // not the last block
    bits.bits(1, 2);  // fixed codes
    zeroRowsData(
        bits, scanlines, rowBytes, rows, [&](int symbol) { fixedSymbol(bits, symbol); }, [&] { bits.code(0, 5); });
    fixedSymbol(bits, endOfBlock);
}

// One block for `rows` zero rows, then an empty stored block, which brings
// the stream back to a byte boundary for zlib to go on from.
std::size_t zeroRowsBlock(const std::uint8_t* scanlines, std::size_t rowBytes, int rows, std::uint8_t* out) {
    BitWriter bits(out);
    bool oneFilter = true;
    for (int row = 1; row < rows; ++row) oneFilter = oneFilter && scanlines[static_cast<std::size_t>(row) * rowBytes] == scanlines[0];
    if (oneFilter) {
        dynamicZeroRowsBlock(bits, scanlines, rowBytes, rows);
    } else {
        fixedZeroRowsBlock(bits, scanlines, rowBytes, rows);
    }
    bits.bits(0, 1);
    bits.bits(0, 2);  // stored
    bits.toByteBoundary();
    for (const std::uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) bits.byte(byte);  // no bytes stored
    return bits.written();
}

// The most a block's own codes take ahead of its rows.
constexpr std::size_t blockHeaderBytes = 400;

// Upper bound of the bytes of zeroRowsBlock's rows, in either codes.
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
    return zlibBound + stretches * (20 + blockHeaderBytes) + zeroRowsBlockBound(rowBytes, rows) + zlibHeader.size() + 4;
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
