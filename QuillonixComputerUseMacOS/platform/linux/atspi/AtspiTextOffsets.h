#pragma once

#include <cstdint>
#include <string_view>

namespace quillonix::platform::linux_desktop {

// AT-SPI counts text offsets in characters (code points); the logic counts
// in UTF-16 code units. Offsets past the end clamp to the end; a UTF-16
// offset inside a surrogate pair rounds up to the next whole character.
struct AtspiTextOffsets {
    static std::int64_t utf16FromCharacters(std::string_view utf8, std::int64_t characters);
    static std::int64_t charactersFromUtf16(std::string_view utf8, std::int64_t utf16);
};

} // namespace quillonix::platform::linux_desktop
