#pragma once

#include <string>
#include <string_view>

namespace quillonix::platform::linux_desktop {

// Text that other clients put on their windows is unchecked bytes; the JSON
// writer refuses invalid UTF-8, so each ill-formed sequence becomes U+FFFD.
std::string repairedUtf8(std::string_view bytes);

// ISO 8859-1 (the STRING type of X properties) as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

} // namespace quillonix::platform::linux_desktop
