#pragma once

#include <optional>
#include <sys/types.h>

namespace quillonix::core {

// The rule that decides whether a failed bind found something at the socket
// path that must never be replaced.
struct UnixSocketPathSafety {
    static bool isSocketMode(mode_t mode);
    // True only when the existing mode is known, the bind failed because the
    // address is in use, and what is there is not a socket.
    static bool shouldRejectExistingPathAfterBindFailure(int bindErrno, std::optional<mode_t> existingMode);
};

} // namespace quillonix::core
