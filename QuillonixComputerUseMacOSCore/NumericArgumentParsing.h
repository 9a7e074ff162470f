#pragma once

#include <concepts>
#include <cstdint>
#include <optional>

namespace quillonix::core {

// How every integer argument is taken from a JSON number.
struct NumericArgumentParsing {
    // The number truncated toward zero, when that value is exactly
    // representable in Integer: 2.9 gives 2, -0.5 gives 0; infinities, NaN and
    // values beyond the type's range give nothing.
    template <std::integral Integer>
    static std::optional<Integer> boundedInteger(double value);
};

extern template std::optional<std::int32_t> NumericArgumentParsing::boundedInteger<std::int32_t>(double);
extern template std::optional<std::uint32_t> NumericArgumentParsing::boundedInteger<std::uint32_t>(double);
extern template std::optional<std::int64_t> NumericArgumentParsing::boundedInteger<std::int64_t>(double);
extern template std::optional<std::uint64_t> NumericArgumentParsing::boundedInteger<std::uint64_t>(double);

} // namespace quillonix::core
