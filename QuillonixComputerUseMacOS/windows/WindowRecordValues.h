#pragma once

#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace quillonix::windowrecord {

// Readers of the loosely typed values in a window information record (and
// of window numbers the accessibility API reports). Booleans never count as
// numbers; a missing member reads as nothing.

// The member of an object, or nothing when absent or not an object.
const nlohmann::json* member(const nlohmann::json& record, const char* key);

// A number whose value is exactly a 32-bit / 64-bit signed integer
// (41001 and 41001.0 are, 41001.5 is not).
std::optional<std::int32_t> int32Value(const nlohmann::json* value);
std::optional<std::int64_t> int64Value(const nlohmann::json* value);

// Any finite number as an unsigned 32-bit window number: truncated toward
// zero and wrapped modulo 2^32, the way the platform's number objects hand
// out their 32-bit value.
std::optional<std::uint32_t> uint32Value(const nlohmann::json* value);
std::optional<std::uint32_t> uint32Value(const platform::AXNumber& number);

// A number truncated toward zero, saturated at the ends of the range (0 for
// a non-finite value).
std::int64_t truncatedInt64(const nlohmann::json& number);

// An object with the numbers "X", "Y", "Width" and "Height".
std::optional<platform::Rect> rectValue(const nlohmann::json* value);

} // namespace quillonix::windowrecord
