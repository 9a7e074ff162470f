/*
 * Cuts a byte stream into lines under a size cap, carrying an unfinished line in partial_ and the
 * state of skipping an oversized one in discarding_ from one feed() to the next.
 */
#include "mcp/BoundedLineFramer.h"

namespace quillonix::mcp {

BoundedLineFramer::BoundedLineFramer(std::size_t maximumLineBytes) : maximumLineBytes_(maximumLineBytes) {}

std::vector<FramedLine> BoundedLineFramer::feed(std::string_view chunk) {
    std::vector<FramedLine> lines;
    while (!chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        const std::size_t segment = newline == std::string_view::npos ? chunk.size() : newline;
        if (discarding_) {
            if (newline == std::string_view::npos) break;
            discarding_ = false;
        } else if (segment > maximumLineBytes_ - partial_.size()) {
            // The subtraction above cannot wrap, as partial_ never exceeds the cap: with a cap of
            // 10 and 8 bytes held, 2 more fit and 3 do not.
            lines.emplace_back(OversizedLine{});
            partial_.clear();
            partial_.shrink_to_fit();
            discarding_ = newline == std::string_view::npos;
        } else {
            partial_.append(chunk.substr(0, segment));
            if (newline == std::string_view::npos) break;
            lines.emplace_back(std::move(partial_));
            partial_.clear();
        }
        chunk.remove_prefix(newline == std::string_view::npos ? chunk.size() : newline + 1);
    }
    return lines;
}

std::optional<FramedLine> BoundedLineFramer::finish() {
    discarding_ = false;
    // Also empty while an oversized line is being skipped, so that line is not reported twice.
    if (partial_.empty()) return std::nullopt;
    FramedLine last = std::move(partial_);
    partial_.clear();
    return last;
}

} // namespace quillonix::mcp
