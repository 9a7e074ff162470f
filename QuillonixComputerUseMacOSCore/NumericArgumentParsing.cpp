#include "QuillonixComputerUseMacOSCore/NumericArgumentParsing.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace quillonix::core {

template <std::integral Integer>
std::optional<Integer> NumericArgumentParsing::boundedInteger(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double truncated = std::trunc(value);
    // Bounds as powers of two, which a double holds exactly; the type's largest
    // value (2^63 - 1, for example) does not survive a conversion to double.
    const double upperExclusive = std::ldexp(1.0, std::numeric_limits<Integer>::digits);
    const double lowerInclusive = std::is_signed_v<Integer> ? -upperExclusive : 0.0;
    if (truncated < lowerInclusive || truncated >= upperExclusive) {
        return std::nullopt;
    }
    return static_cast<Integer>(truncated);
}

template std::optional<std::int32_t> NumericArgumentParsing::boundedInteger<std::int32_t>(double);
template std::optional<std::uint32_t> NumericArgumentParsing::boundedInteger<std::uint32_t>(double);
template std::optional<std::int64_t> NumericArgumentParsing::boundedInteger<std::int64_t>(double);
template std::optional<std::uint64_t> NumericArgumentParsing::boundedInteger<std::uint64_t>(double);

} // namespace quillonix::core
