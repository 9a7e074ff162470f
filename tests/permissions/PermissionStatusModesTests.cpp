/*
 * Checks how the permission status is printed to a stream or written to a file: the exact JSON,
 * the exit status, the error text and what is left on disk. A PermissionTestPlatform supplies
 * scripted answers, and the functions under test turn them into output that is compared byte for
 * byte. TemporaryDirectory gives the file tests a place of their own, whose listing afterwards
 * shows whether a temporary file stayed behind. The locked-directory test writes from a forked
 * child and gets the outcome back through a pipe and the exit status.
 */
#include "PermissionTestPlatform.h"

#include "permissions/AtomicFileWrite.h"
#include "permissions/PermissionStatusModes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillonix;
using namespace quillonix::testing;
namespace fs = std::filesystem;

namespace {

class TemporaryDirectory {
public:
    // mkdtemp fills in the X characters in place, hence the writable buffer; path_ copies the
    // result before the buffer goes away.
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "quillonix-permissions-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Owner rights are added back first, since a directory without them could not be listed or
    // emptied. The error_code overloads keep a failed cleanup from throwing out of the destructor.
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, so sorting is what makes the list
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

TEST(PermissionStatusModes, StatusModePrintsTheJSONLine) {
    // Screen capture is denied for four probes and granted from the fifth, so "granted" can be
    // printed only if the mode keeps probing after a first denial.
    PermissionTestPlatform test(granted(), grantedAfter(4));
    std::ostringstream out;
    EXPECT_EQ(runPermissionStatusMode(*test.platform, out), 0);
    EXPECT_EQ(out.str(), "{\"accessibility\":\"granted\",\"screenshots\":\"granted\"}\n");
}

TEST(PermissionStatusModes, StatusFileHoldsExactlyTheJSONAndReplacesAnOlderFile) {
    TemporaryDirectory directory;
    const fs::path target = directory.path() / "status.json";
    // Longer than the new contents, so leftovers of a truncation would show.
    writeBytes(target, std::string(200, 'x'));
    // The umask decides the mode of new files: 0666 without the bits of 022 is the 0644 expected
    // below. It belongs to the whole process, so the old value is put back after the write.
    const mode_t previousMask = ::umask(022);

    PermissionTestPlatform test(denied(), granted());
    std::ostringstream errors;
    EXPECT_EQ(runPermissionStatusFileMode(*test.platform, {"--permission-status-file", target.string()}, errors), 0);
    ::umask(previousMask);

    // Unlike the printed line, the file ends without a newline.
    EXPECT_EQ(readBytes(target), "{\"accessibility\":\"not-granted\",\"screenshots\":\"granted\"}");
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"status.json"}) << "no temporary file is left";
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(PermissionStatusModes, SymbolicLinkAtThePathIsReplacedNotFollowed) {
    TemporaryDirectory directory;
    const fs::path elsewhere = directory.path() / "elsewhere.txt";
    const fs::path target = directory.path() / "status.json";
    writeBytes(elsewhere, "keep me");
    fs::create_symlink(elsewhere, target);

    std::ostringstream errors;
    EXPECT_EQ(writePermissionStatus(core::PermissionStatusSnapshot{true, true}, target.string(), errors), 0);
    // Writing through the link would have changed this file instead of replacing the link.
    EXPECT_EQ(readBytes(elsewhere), "keep me");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readBytes(target), "{\"accessibility\":\"granted\",\"screenshots\":\"granted\"}");
}

TEST(PermissionStatusModes, UnwritablePathsFailWithTheMessageAndStatusOne) {
    TemporaryDirectory directory;
    fs::create_directory(directory.path() / "taken");
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string base = directory.path().string();
    const Case cases[] = {
        {base + "/missing/status.json",
         "failed to write permission status: " + base + "/missing/status.json: No such file or directory\n"},
        {base + "/taken", "failed to write permission status: " + base + "/taken: Is a directory\n"},
        {base + "/", "failed to write permission status: " + base + "/: Is a directory\n"},
        {"", "failed to write permission status: : No such file or directory\n"},
    };
    PermissionTestPlatform test(granted(), granted());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::ostringstream errors;
        EXPECT_EQ(writePermissionStatus(*test.platform, c.path, errors), 1);
        EXPECT_EQ(errors.str(), c.message);
    }
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"taken"}) << "no temporary file is left";
    // An attempt that put its temporary file inside the directory named as target would show here,
    // not in the listing above.
    EXPECT_TRUE(fs::is_empty(directory.path() / "taken"));
}

TEST(PermissionStatusModes, DirectoryWithoutWritePermissionFailsWithTheMessageAndStatusOne) {
    TemporaryDirectory directory;
    const fs::path locked = directory.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // mkdtemp creates the directory with mode 0700. Without search permission for others, a child
    // that gave up root would be refused here already, with the same message, and the test would
    // pass without reaching the locked directory.
    fs::permissions(directory.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const std::string target = (locked / "status.json").string();

    // The write runs in a child so that, when the tests run as root (who may
    // write anywhere), the child can give up its privileges first.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The group goes first, because after setuid the process may no longer change it. Exit
        // codes 99 and 98 keep a failed setup apart from the 1 under test, and _exit skips the
        // destructors, so the child does not delete the parent's directory.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        std::ostringstream errors;
        const int status = writePermissionStatus(core::PermissionStatusSnapshot{true, false}, target, errors);
        const std::string text = errors.str();
        if (::write(pipeEnds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(98);
        ::_exit(status);
    }
    ::close(pipeEnds[1]);
    // Reading ends when the last write end closes, which is why the parent closed its own copy
    // first. Draining the pipe before waitpid also means the child cannot block on a full pipe
    // while the parent waits for it.
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(message, "failed to write permission status: " + target + ": Permission denied\n");
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST(PermissionStatusModes, StatusFileModeWithoutPathIsAUsageError) {
    PermissionTestPlatform test(granted(), granted());
    std::ostringstream errors;
    // Wrong usage returns 2, which callers can tell from the 1 of a failed write.
    EXPECT_EQ(runPermissionStatusFileMode(*test.platform, {"--permission-status-file"}, errors), 2);
    EXPECT_EQ(errors.str(), "usage: quillonix-computer-use-macos --permission-status-file <path>\n");
    EXPECT_EQ(test.desktop().accessibilityProbeCount(), 0) << "nothing is probed for a usage error";
}
