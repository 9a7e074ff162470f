/*
 * Converts loosely typed JSON and accessibility numbers into fixed C++ types under three policies:
 * exact or nothing, wrapped to 32 bits, and truncated with saturation. Readers that take a pointer
 * accept null, so the result of member() can be passed straight in. Doubles are range-checked or
 * reduced before each cast, because an out-of-range conversion is undefined.
 */
#include "windows/WindowRecordValues.h"

#include <cmath>
#include <limits>

namespace quillonix::windowrecord {

namespace {

constexpr double twoToThe32 = 4294967296.0;
constexpr double twoToThe63 = 9223372036854775808.0;

template <typename Integer>
std::optional<Integer> exactInteger(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    constexpr auto lowest = std::numeric_limits<Integer>::min();
    constexpr auto highest = std::numeric_limits<Integer>::max();
    if (value->is_number_unsigned()) {
        const std::uint64_t number = value->get<std::uint64_t>();
        // The comparison is made unsigned, so a value above the signed range can't turn negative
        // and slip through.
        if (number > static_cast<std::uint64_t>(highest)) return std::nullopt;
        return static_cast<Integer>(number);
    }
    if (value->is_number_integer()) {
        const std::int64_t number = value->get<std::int64_t>();
        if (number < lowest || number > highest) return std::nullopt;
        return static_cast<Integer>(number);
    }
    // For 32 bits the limit is 2147483648.0, so 2147483647.0 passes. For 64 bits the highest value
    // already rounds up to 2^63 as a double and adding 1.0 changes nothing, so 2^63 itself is
    // refused.
    const double number = value->get<double>();
    // The upper test is strict: the highest 64-bit integer has no exact double.
    if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(lowest) ||
        !(number < static_cast<double>(highest) + 1.0)) {
        return std::nullopt;
    }
    return static_cast<Integer>(number);
}

// Callers must rule out NaN and infinity first. fmod keeps the sign, so a negative remainder is
// shifted up by 2^32: -1.5 truncates to -1 and gives 4294967295, while 4294967298.7 gives 2.
std::uint32_t wrapped(double number) {
    double remainder = std::fmod(std::trunc(number), twoToThe32);
    if (remainder < 0) remainder += twoToThe32;
    return static_cast<std::uint32_t>(remainder);
}

} // namespace

// The pointer refers into the record, so it must not outlive the record or be kept across changes
// to it.
const nlohmann::json* member(const nlohmann::json& record, const char* key) {
    if (!record.is_object()) return nullptr;
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &*found;
}

std::optional<std::int32_t> int32Value(const nlohmann::json* value) { return exactInteger<std::int32_t>(value); }

std::optional<std::int64_t> int64Value(const nlohmann::json* value) { return exactInteger<std::int64_t>(value); }

std::optional<std::uint32_t> uint32Value(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    // Integer casts to an unsigned type already wrap modulo 2^32, so these branches agree with
    // wrapped() without passing through a double and losing low bits.
    if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) return static_cast<std::uint32_t>(value->get<std::int64_t>());
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return wrapped(number);
}

std::optional<std::uint32_t> uint32Value(const platform::AXNumber& number) {
    if (const auto* integer = std::get_if<std::int64_t>(&number.value)) return static_cast<std::uint32_t>(*integer);
    const double real = std::get<double>(number.value);
    if (!std::isfinite(real)) return std::nullopt;
    return wrapped(real);
}

// Unlike int64Value(), this accepts fractions: 41001.5 gives 41001. The argument must be a number,
// since get<double>() throws on other JSON kinds.
std::int64_t truncatedInt64(const nlohmann::json& number) {
    if (number.is_number_unsigned()) {
        const std::uint64_t value = number.get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value);
    }
    if (number.is_number_integer()) return number.get<std::int64_t>();
    const double value = std::trunc(number.get<double>());
    // Only NaN gives 0; an infinity falls through to the matching end of the range below.
    if (std::isnan(value)) return 0;
    if (value >= twoToThe63) return std::numeric_limits<std::int64_t>::max();
    if (value < -twoToThe63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// One missing, non-numeric or non-finite part rejects the whole rectangle. The sign of the width
// and height is not checked here.
std::optional<platform::Rect> rectValue(const nlohmann::json* value) {
    if (value == nullptr || !value->is_object()) return std::nullopt;
    double parts[4];
    const char* keys[4] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        const nlohmann::json* part = member(*value, keys[i]);
        if (part == nullptr || !part->is_number()) return std::nullopt;
        parts[i] = part->get<double>();
        if (!std::isfinite(parts[i])) return std::nullopt;
    }
    return platform::makeRect(parts[0], parts[1], parts[2], parts[3]);
}

} // namespace quillonix::windowrecord
