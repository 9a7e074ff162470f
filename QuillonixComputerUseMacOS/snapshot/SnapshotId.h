#pragma once

#include <string>

namespace quillonix {

// A new random (version 4) UUID in its standard upper-case form,
// "8-4-4-4-12" hexadecimal digits.
std::string newSnapshotId();

} // namespace quillonix
