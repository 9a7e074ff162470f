#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillonix {

// The zlib stream of a PNG's scanlines at zlib's fastest level, where every
// run of rows that are all zeros after their filter byte (rows the same as
// the row above, under the "up" filter) is written directly as matches of
// the byte before, a few bits per 258 bytes, instead of being searched
// through by zlib a byte at a time: blank parts of a window are most rows of
// most screenshots. The rows between the runs go through zlib as they are,
// each stretch flushed so that no match reaches back across a run; with no
// such run the stream is zlib's own for the whole buffer.
struct PngZlibStream {
    // The fewest rows in a run worth taking out of zlib's hands: each one
    // costs zlib a flush of its match tables.
    static constexpr int leastRunRows = 4;

    // Bytes `out` must hold for `rows` scanlines of `rowBytes` bytes each.
    static std::size_t bound(std::size_t rowBytes, int rows);

    // Writes the stream of `rows` scanlines of `rowBytes` bytes each; row y
    // is one of the zero rows when unchangedRows[y] is 1 (and then must be).
    // Answers the bytes written, or nothing when zlib fails.
    static std::optional<std::size_t> write(const std::uint8_t* scanlines, std::size_t rowBytes, int rows,
                                            const std::uint8_t* unchangedRows, std::uint8_t* out,
                                            std::size_t capacity);
};

} // namespace quillonix
