#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillonix::core {

struct ActionArgumentValidationError {
    std::string message;
    bool operator==(const ActionArgumentValidationError&) const = default;
};

// A validated value, or the message the caller raises as "invalid_argument".
template <typename Value>
using ActionArgumentValidationResult = std::variant<Value, ActionArgumentValidationError>;

// Checks of numeric and enumerated action arguments. They never raise: the
// caller decides how to report the error.
struct ActionArgumentValidation {
    // No value gives the default; otherwise the value truncated toward zero,
    // which must be at least 1.
    static ActionArgumentValidationResult<std::int64_t> positiveInteger(std::optional<double> value,
                                                                        std::int64_t defaultValue,
                                                                        std::string_view name);
    // No value gives the default; otherwise the value itself, finite and above
    // zero (fractions are kept).
    static ActionArgumentValidationResult<double> positiveNumber(std::optional<double> value, double defaultValue,
                                                                 std::string_view name);
    // Exactly "up", "down", "left" or "right".
    static ActionArgumentValidationResult<std::string> scrollDirection(std::string_view value);
};

} // namespace quillonix::core
