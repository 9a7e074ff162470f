/*
 * Formats an accessibility number with std::to_chars, which ignores the locale, so the decimal
 * separator is the same everywhere.
 */
#include "platform/Accessibility.h"

#include <array>
#include <charconv>

namespace quillonix::platform {

std::string AXNumber::decimalText() const {
    std::array<char, 64> buffer{};
    std::to_chars_result written{};
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *integer);
    } else {
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::get<double>(value));
    }
    // to_chars writes no terminating null, so the text ends at written.ptr.
    return std::string(buffer.data(), written.ptr);
}

} // namespace quillonix::platform
