/*
 * Turns the program's arguments into a run mode, with the first argument choosing the branch. Only
 * the agent branch touches the file system: it loads the token before it returns, so a `RunAgent`
 * holds the token itself and not a path. Failures come back as values, either a usage message or a
 * refusal to launch, and nothing is printed here.
 */
#include "host/CommandLine.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "host/LineFramer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillonix {

namespace {

// A token is a few dozen bytes; the cap keeps a token path such as /dev/zero
// from exhausting memory.
constexpr std::size_t maximumTokenFileBytes = 1024 * 1024;

RunMode parseAgentCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return UsageFailure{agentUsageMessage};
    // The flag may stand after other arguments, but its path must follow it directly. A missing
    // flag, a missing path and an unusable file all give the same message.
    const auto flag = std::find(arguments.begin(), arguments.end(), "--token-file");
    if (flag == arguments.end() || flag + 1 == arguments.end()) return UsageFailure{agentTokenFileMessage};
    std::optional<std::string> token = readTokenFile(*(flag + 1));
    if (!token) return UsageFailure{agentTokenFileMessage};
    return RunAgent{arguments[1], std::move(*token)};
}

} // namespace

std::optional<std::string> readTokenFile(const std::string& path) {
    // A FIFO or a device would block the open or the reads before any
    // deadline runs; only a regular file can hold a token.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file tested is the one read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            contents.append(buffer, static_cast<std::size_t>(count));
            // Tested after each append, so `contents` outgrows the cap by at most one buffer; a
            // file of exactly 1048576 bytes still passes.
            if (contents.size() > maximumTokenFileBytes) {
                ::close(fd);
                return std::nullopt;
            }
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    // Covers the whole file before trimming, so one bad byte anywhere rejects it.
    if (!isValidUTF8(contents)) return std::nullopt;
    std::string token = core::UnicodeText::trimmed(contents);
    if (token.empty()) return std::nullopt;
    return token;
}

RunMode parseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return RefuseLaunch{};
    const std::string& mode = arguments[0];
    if (mode == "--agent") return parseAgentCommandLine(arguments);
    if (mode == "--permissions") return RunPermissionOnboarding{std::nullopt};
    if (mode == "--permission") {
        // Without a word this equals "--permissions": onboarding with no initial permission.
        return RunPermissionOnboarding{arguments.size() > 1 ? permissionKindFromWord(arguments[1]) : std::nullopt};
    }
    if (mode == "--permission-status") return PrintPermissionStatus{};
    if (mode == "--permission-status-file") {
        if (arguments.size() < 2) return UsageFailure{permissionStatusFileUsageMessage};
        return WritePermissionStatus{arguments[1]};
    }
    // An unknown first argument is treated like an empty command line.
    return RefuseLaunch{};
}

} // namespace quillonix
