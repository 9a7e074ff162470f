/*
 * Pins down how numeric and text arguments are turned into checked values or error messages. The
 * first test covers the conversion from double to integer types; the others cover the validators,
 * which return either a value or an error with its exact text. The tables concentrate on the
 * edges: fractions, signed zero, type limits, infinity and NaN.
 */
#include "QuillonixComputerUseMacOSCore/ActionArgumentValidation.h"
#include "QuillonixComputerUseMacOSCore/NumericArgumentParsing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

using quillonix::core::ActionArgumentValidation;
using quillonix::core::ActionArgumentValidationError;
using quillonix::core::ActionArgumentValidationResult;
using quillonix::core::NumericArgumentParsing;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Only const, because std::nan is not a constexpr function.
const double notANumber = std::nan("");

} // namespace

TEST(NumericArgumentParsing, TruncatesAndChecksTheTargetRange) {
    struct Case { double value; std::optional<std::int64_t> int64; std::optional<std::uint32_t> uint32; std::optional<std::int32_t> int32; };
    // The fraction is cut towards zero before the range is checked. So -0.5 becomes 0 and fits the
    // unsigned type, and 4294967295.9 still fits uint32, while -2.9 becomes -2 and does not. The
    // upper int64 limit needs care: 2^63 - 1 has no exact double and rounds to 2^63, so a
    // comparison with the converted maximum must leave out equality.
    const Case cases[] = {
        {0, 0, 0u, 0},
        {-0.0, 0, 0u, 0},
        {2.9, 2, 2u, 2},
        {-0.5, 0, 0u, 0},
        {-2.9, -2, std::nullopt, -2},
        {4294967295.9, 4294967295, 4294967295u, std::nullopt},
        {4294967296.0, 4294967296, std::nullopt, std::nullopt},
        {2147483647.5, 2147483647, 2147483647u, 2147483647},
        {2147483648.0, 2147483648, 2147483648u, std::nullopt},
        {-2147483648.9, -2147483648, std::nullopt, std::numeric_limits<std::int32_t>::min()},
        {-2147483649.0, -2147483649, std::nullopt, std::nullopt},
        {9223372036854774784.0, 9223372036854774784, std::nullopt, std::nullopt},  // largest double below 2^63
        {9223372036854775808.0, std::nullopt, std::nullopt, std::nullopt},         // 2^63
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt},
        {-9223372036854777856.0, std::nullopt, std::nullopt, std::nullopt},        // next double below -2^63
        {1e300, std::nullopt, std::nullopt, std::nullopt},
        {infinity, std::nullopt, std::nullopt, std::nullopt},
        {-infinity, std::nullopt, std::nullopt, std::nullopt},
        {notANumber, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumericArgumentParsing::boundedInteger<std::int64_t>(c.value), c.int64) << c.value;
        EXPECT_EQ(NumericArgumentParsing::boundedInteger<std::uint32_t>(c.value), c.uint32) << c.value;
        EXPECT_EQ(NumericArgumentParsing::boundedInteger<std::int32_t>(c.value), c.int32) << c.value;
    }
    // 2^64 - 2048 is the largest double below 2^64; the next one up, 2^64 itself, no longer fits.
    EXPECT_EQ(NumericArgumentParsing::boundedInteger<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
    EXPECT_EQ(NumericArgumentParsing::boundedInteger<std::uint64_t>(18446744073709551616.0), std::nullopt);
}

TEST(ActionArgumentValidation, PositiveInteger) {
    using Result = ActionArgumentValidationResult<std::int64_t>;
    // Zero, negative, too large and non-finite values share this one message, which starts with
    // the argument name passed in.
    const Result invalid = ActionArgumentValidationError{"clickCount must be a positive integer"};
    struct Case { std::optional<double> value; Result expected; };
    // The value is truncated first and tested for being positive afterwards: 2.5 gives 2, but
    // 0.999 becomes 0 and is refused. 9.2e18 is still below the int64 limit of about 9.22e18, and
    // 1e19 is above it.
    const Case cases[] = {
        {std::nullopt, 1},
        {1, 1},
        {2.5, 2},
        {3, 3},
        {9.2e18, 9200000000000000000},
        {0, invalid},
        {0.5, invalid},
        {0.999, invalid},
        {-1, invalid},
        {-0.0, invalid},
        {1e19, invalid},
        {infinity, invalid},
        {notANumber, invalid},
    };
    for (const Case& c : cases) {
        // The -999 only labels the absent value in a failure message; it is not passed to the
        // validator.
        EXPECT_EQ(ActionArgumentValidation::positiveInteger(c.value, 1, "clickCount"), c.expected)
            << c.value.value_or(-999);
    }
    // The default is returned as it is, without the positive check, so a caller can use 0 to mean
    // that nothing was given.
    EXPECT_EQ(ActionArgumentValidation::positiveInteger(std::nullopt, 0, "n"), Result{0});
}

TEST(ActionArgumentValidation, PositiveNumber) {
    using Result = ActionArgumentValidationResult<double>;
    const Result invalid = ActionArgumentValidationError{"pages must be a positive number"};
    struct Case { std::optional<double> value; Result expected; };
    // Nothing is truncated here, so 0.5 and even 1e-300 are kept exactly. Infinity is refused
    // although it is greater than zero.
    const Case cases[] = {
        {std::nullopt, 1.0},
        {0.5, 0.5},
        {3, 3.0},
        {1e-300, 1e-300},
        {0, invalid},
        {-0.0, invalid},
        {-2, invalid},
        {infinity, invalid},
        {notANumber, invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionArgumentValidation::positiveNumber(c.value, 1.0, "pages"), c.expected)
            << c.value.value_or(-999);
    }
}

TEST(ActionArgumentValidation, ScrollDirection) {
    using Result = ActionArgumentValidationResult<std::string>;
    struct Case { std::string value; Result expected; };
    // Only the four exact lower-case words match; nothing is trimmed or folded. The error repeats
    // the input unchanged, which is why " up" leaves two spaces after the colon and an empty value
    // leaves the message ending in a space.
    const Case cases[] = {
        {"up", std::string("up")},
        {"down", std::string("down")},
        {"left", std::string("left")},
        {"right", std::string("right")},
        {"Up", ActionArgumentValidationError{"unsupported scroll direction: Up"}},
        {" up", ActionArgumentValidationError{"unsupported scroll direction:  up"}},
        {"", ActionArgumentValidationError{"unsupported scroll direction: "}},
        {"north", ActionArgumentValidationError{"unsupported scroll direction: north"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionArgumentValidation::scrollDirection(c.value), c.expected) << c.value;
    }
}
