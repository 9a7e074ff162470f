/*
 * Cuts a byte stream into lines at '\n' under a length limit, and separately checks bytes for
 * well-formed UTF-8. Chunks may break anywhere: the unfinished tail waits in `partial_` for the
 * next `feed`, and `finish` hands it over when the stream ends. An overflow is permanent, after
 * which neither method yields a line.
 */
#include "host/LineFramer.h"

#include <cstdint>

namespace quillonix {

LineFramer::LineFramer(std::size_t maximumLineBytes) : maximumLineBytes_(maximumLineBytes) {}

LineFramer::Output LineFramer::feed(std::string_view chunk) {
    Output output;
    if (overflowed_) {
        output.overflow = true;
        return output;
    }
    while (!chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        const std::size_t segment = newline == std::string_view::npos ? chunk.size() : newline;
        // `partial_` never exceeds the limit, so the subtraction cannot wrap. With a limit of 10
        // and 6 bytes held, a segment of 4 fits and one of 5 overflows. The newline is not
        // counted.
        if (segment > maximumLineBytes_ - partial_.size()) {
            overflowed_ = true;
            partial_.clear();
            partial_.shrink_to_fit();
            output.overflow = true;
            // Lines completed earlier in this chunk are still returned beside the overflow flag.
            return output;
        }
        partial_.append(chunk.substr(0, segment));
        if (newline == std::string_view::npos) {
            break;
        }
        output.lines.push_back(std::move(partial_));
        // A moved-from string has unspecified contents, so it is emptied before the next line is
        // gathered.
        partial_.clear();
        chunk.remove_prefix(newline + 1);
    }
    return output;
}

std::optional<std::string> LineFramer::finish() {
    // Empty means the stream ended right after a newline or carried nothing, so there is no last
    // line.
    if (overflowed_ || partial_.empty()) {
        return std::nullopt;
    }
    std::string last = std::move(partial_);
    partial_.clear();
    return last;
}

bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The allowed range of the second byte excludes overlong forms (E0, F0),
        // surrogates (ED) and code points above U+10FFFF (F4).
        std::uint8_t secondLow = 0x80;
        std::uint8_t secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            secondLow = 0xA0;
        } else if (lead == 0xED) {
            length = 3;
            secondHigh = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            length = 3;
        } else if (lead == 0xF0) {
            length = 4;
            secondLow = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            secondHigh = 0x8F;
        } else {
            // Leads 80 to C1 and F5 to FF: stray continuation bytes, overlong two-byte forms and
            // values past U+10FFFF.
            return false;
        }
        // A sequence cut off by the end of the input is invalid, and this keeps the reads below in
        // bounds.
        if (size - i < length) {
            return false;
        }
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        // For example, ED A0 80 would encode the surrogate U+D800; A0 is above the 9F allowed
        // after ED, so it fails here.
        if (second < secondLow || second > secondHigh) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace quillonix
