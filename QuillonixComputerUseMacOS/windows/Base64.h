#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillonix {

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encoded(std::span<const std::uint8_t> bytes);

} // namespace quillonix
