#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix {

// Splits a connection's byte stream into request lines. A line feed (byte 10)
// ends a line and is not part of it; carriage returns are ordinary bytes. The
// lines produced never depend on how the bytes were split into chunks.
class LineFramer {
public:
    // A client that never sends a line feed must not be able to grow our buffer
    // without bound; a longer line ends the connection.
    static constexpr std::size_t defaultMaximumLineBytes = std::size_t{16} * 1024 * 1024;

    struct Output {
        // Complete lines, in order, without their line feeds.
        std::vector<std::string> lines;
        // A line went past the cap: the connection must be closed. Lines that
        // were complete before the overflowing one are still in `lines`.
        bool overflow = false;
        bool operator==(const Output&) const = default;
    };

    explicit LineFramer(std::size_t maximumLineBytes = defaultMaximumLineBytes);

    Output feed(std::string_view chunk);
    // At end of stream: what is left of a line without its line feed, as a
    // last line; nothing when the buffer is empty or the framer overflowed.
    std::optional<std::string> finish();

    bool overflowed() const { return overflowed_; }
    // Bytes of a line that has begun but not ended yet.
    std::size_t pendingBytes() const { return partial_.size(); }

private:
    std::size_t maximumLineBytes_;
    std::string partial_;
    bool overflowed_ = false;
};

// Strict UTF-8: shortest forms only, no surrogate code points, nothing above
// U+10FFFF, no truncated sequences.
bool isValidUTF8(std::string_view bytes);

} // namespace quillonix
