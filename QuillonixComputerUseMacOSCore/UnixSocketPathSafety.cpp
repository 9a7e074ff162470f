/*
 * Judges from a bind error and a file mode whether the path holds something other than a socket.
 */
#include "QuillonixComputerUseMacOSCore/UnixSocketPathSafety.h"

#include <cerrno>
#include <sys/stat.h>

namespace quillonix::core {

bool UnixSocketPathSafety::isSocketMode(mode_t mode) {
    // The mask drops the permission bits, leaving the file type.
    return (mode & S_IFMT) == S_IFSOCK;
}

bool UnixSocketPathSafety::shouldRejectExistingPathAfterBindFailure(int bindErrno, std::optional<mode_t> existingMode) {
    return existingMode.has_value() && bindErrno == EADDRINUSE && !isSocketMode(*existingMode);
}

} // namespace quillonix::core
