#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillonix::mcp {

// A line that went past the cap; its bytes were dropped.
struct OversizedLine {
    bool operator==(const OversizedLine&) const = default;
};

using FramedLine = std::variant<std::string, OversizedLine>;

// Splits standard input into lines at line feeds. Unlike the socket, which
// hangs up on a client that overflows, a stdio session has one client for its
// whole life: an oversized line is reported once, as soon as it is known, and
// dropped up to its line feed, and the lines after it are served as usual.
// The buffer never holds more than the cap.
class BoundedLineFramer {
public:
    static constexpr std::size_t defaultMaximumLineBytes = std::size_t{8} * 1024 * 1024;

    explicit BoundedLineFramer(std::size_t maximumLineBytes = defaultMaximumLineBytes);

    std::vector<FramedLine> feed(std::string_view chunk);
    // At end of input: the rest of a line without its line feed, if any.
    std::optional<FramedLine> finish();

    std::size_t maximumLineBytes() const { return maximumLineBytes_; }

private:
    std::size_t maximumLineBytes_;
    std::string partial_;
    bool discarding_ = false;
};

} // namespace quillonix::mcp
