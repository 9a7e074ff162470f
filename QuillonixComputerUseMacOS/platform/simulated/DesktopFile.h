#pragma once

#include "platform/simulated/DesktopDescription.h"

#include <string>
#include <string_view>
#include <variant>

namespace quillonix::platform::simulated {

// Reading a desktop file (docs/desktop-file.md). Problems come back as one
// line of text: a JSON syntax error with its line, column and byte offset, or
// the JSON pointer of the offending member and what is wrong with it.
std::variant<DesktopDescription, std::string> parseDesktopDescription(std::string_view text);

// As above for a file; every problem is prefixed with "desktop file {path}: ".
std::variant<DesktopDescription, std::string> loadDesktopFile(const std::string& path);

} // namespace quillonix::platform::simulated
