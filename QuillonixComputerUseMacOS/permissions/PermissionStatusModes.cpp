/*
 * Turns a settled permission snapshot into output and an exit status, for standard output or for a
 * file. The file mode checks its arguments, then takes the snapshot, then writes it, so a usage
 * error costs no waiting.
 */
#include "permissions/PermissionStatusModes.h"

#include "host/CommandLine.h"
#include "permissions/AtomicFileWrite.h"
#include "permissions/PermissionStatusSnapshotProbe.h"

namespace quillonix {

int runPermissionStatusMode(platform::Platform& platform, std::ostream& out) {
    out << permissionStatusSnapshotSettled(platform).statusJSON() << '\n' << std::flush;
    return 0;
}

int writePermissionStatus(platform::Platform& platform, const std::string& path, std::ostream& errors) {
    return writePermissionStatus(permissionStatusSnapshotSettled(platform), path, errors);
}

int writePermissionStatus(const core::PermissionStatusSnapshot& snapshot, const std::string& path,
                          std::ostream& errors) {
    // The returned value is the failure text, so an empty optional means the file was written.
    if (const std::optional<std::string> failure = writeFileAtomically(path, snapshot.statusJSON())) {
        errors << "failed to write permission status: " << *failure << '\n' << std::flush;
        return permissionStatusWriteFailureExitStatus;
    }
    return 0;
}

int runPermissionStatusFileMode(platform::Platform& platform, const std::vector<std::string>& arguments,
                                std::ostream& errors) {
    // The mode word is at index 0, so a path needs at least two entries. An empty path passes this
    // check and fails in the write, giving status 1 rather than 2.
    if (arguments.size() < 2) {
        errors << permissionStatusFileUsageMessage << '\n' << std::flush;
        return usageExitStatus;
    }
    return writePermissionStatus(platform, arguments[1], errors);
}

} // namespace quillonix
