#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace quillonix {

// Replaces the file at `path` with `contents` so that a reader sees either the
// old file or the complete new one, never a part: the bytes go to a new
// temporary file in the same directory (created exclusively, so an existing
// file or symbolic link under that name is never followed or overwritten),
// are flushed to the disk, and the temporary file is renamed over `path`.
// A symbolic link at `path` itself is replaced, not followed. The new file
// gets `mode` less the process umask.
//
// Nothing on success; otherwise a description of the failure naming `path`,
// and no temporary file is left behind.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view contents,
                                               mode_t mode = 0644);

} // namespace quillonix
