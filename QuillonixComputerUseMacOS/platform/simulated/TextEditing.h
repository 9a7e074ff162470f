#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillonix::platform::simulated {

// UTF-8 text measured and edited in UTF-16 code units, as accessibility
// ranges count. Invalid UTF-8 reads as U+FFFD; a lone surrogate written back
// becomes U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);
std::size_t utf16Length(std::string_view text);

} // namespace quillonix::platform::simulated
