#pragma once

#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"

#include <iostream>
#include <string>
#include <vector>

namespace quillonix {

namespace platform { class Platform; }

inline constexpr int permissionStatusWriteFailureExitStatus = 1;

// "--permission-status": the settled status JSON and a line feed on `out`.
// Returns the exit status, 0.
int runPermissionStatusMode(platform::Platform& platform, std::ostream& out = std::cout);

// The settled status JSON, without a line feed, written atomically to `path`.
// Returns the exit status: 0, or 1 after "failed to write permission status:
// {error}" and a line feed on `errors`.
int writePermissionStatus(platform::Platform& platform, const std::string& path, std::ostream& errors = std::cerr);
// The same for a snapshot already taken.
int writePermissionStatus(const core::PermissionStatusSnapshot& snapshot, const std::string& path,
                          std::ostream& errors = std::cerr);

// "--permission-status-file": `arguments` are the process arguments without
// the program path, the mode word first. Without a path: the usage line on
// `errors` and exit status 2; otherwise writePermissionStatus.
int runPermissionStatusFileMode(platform::Platform& platform, const std::vector<std::string>& arguments,
                                std::ostream& errors = std::cerr);

} // namespace quillonix
