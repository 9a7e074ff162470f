/*
 * Checks when a failed bind must be refused because the path holds something other than a socket.
 */
#include "QuillonixComputerUseMacOSCore/UnixSocketPathSafety.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using quillonix::core::UnixSocketPathSafety;

TEST(UnixSocketPathSafety, RejectsOnlyAnExistingNonSocketAfterAddressInUse) {
    struct Case { int error; std::optional<mode_t> mode; bool reject; };
    // A mode of nullopt stands for no existing file, and errors other than EADDRINUSE do not lead
    // to a rejection.
    const Case cases[] = {
        {EADDRINUSE, S_IFREG | 0644, true},
        {EADDRINUSE, S_IFDIR | 0755, true},
        {EADDRINUSE, S_IFSOCK | 0600, false},
        {EADDRINUSE, std::nullopt, false},
        {EACCES, S_IFREG | 0644, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnixSocketPathSafety::shouldRejectExistingPathAfterBindFailure(c.error, c.mode), c.reject)
            << "errno " << c.error;
    }
}
