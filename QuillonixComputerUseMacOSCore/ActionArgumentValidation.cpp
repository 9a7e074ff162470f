/*
 * Turns optional numeric arguments and a direction word into either a usable value or an error
 * whose message names the offending argument or direction. The functions keep no state and do not
 * depend on one another.
 */
#include "QuillonixComputerUseMacOSCore/ActionArgumentValidation.h"

#include "QuillonixComputerUseMacOSCore/NumericArgumentParsing.h"

#include <array>
#include <cmath>

namespace quillonix::core {

ActionArgumentValidationResult<std::int64_t> ActionArgumentValidation::positiveInteger(std::optional<double> value,
                                                                                       std::int64_t defaultValue,
                                                                                       std::string_view name) {
    // The default is handed back unchecked, so the caller must pass one that is itself valid.
    if (!value) {
        return defaultValue;
    }
    // Truncation comes after the sign check, so the result is tested again: 0.5 is above zero but
    // becomes 0 and is refused, while 2.9 becomes 2. NaN and infinities stop at isfinite.
    if (std::isfinite(*value) && *value > 0) {
        if (const auto integer = NumericArgumentParsing::boundedInteger<std::int64_t>(*value); integer && *integer >= 1) {
            return *integer;
        }
    }
    return ActionArgumentValidationError{std::string(name) + " must be a positive integer"};
}

ActionArgumentValidationResult<double> ActionArgumentValidation::positiveNumber(std::optional<double> value,
                                                                                double defaultValue,
                                                                                std::string_view name) {
    if (!value) {
        return defaultValue;
    }
    if (std::isfinite(*value) && *value > 0) {
        return *value;
    }
    return ActionArgumentValidationError{std::string(name) + " must be a positive number"};
}

ActionArgumentValidationResult<std::string> ActionArgumentValidation::scrollDirection(std::string_view value) {
    static constexpr std::array<std::string_view, 4> directions{"up", "down", "left", "right"};
    // The comparison is exact and case-sensitive, so "Up" is refused.
    for (std::string_view direction : directions) {
        if (value == direction) {
            return std::string(value);
        }
    }
    return ActionArgumentValidationError{"unsupported scroll direction: " + std::string(value)};
}

} // namespace quillonix::core
