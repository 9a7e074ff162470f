/*
 * Packs a list of clipboard targets into one flat byte string and launches a separate process that
 * gets that string on its standard input. start() puts what encode() returns into a memory file,
 * spawns the executable with that file as stdin and a pipe as stdout, and lets reportLine() wait
 * for the answer that decides its result. decode() is the exact counterpart of encode(), so a
 * change to the layout has to be made in both.
 */
#include "platform/linux/x11/X11ClipboardKeeper.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillonix::platform::linux_desktop::clipboardkeeper {
namespace {

constexpr char magic[4] = {'Q', 'C', 'K', '1'};
// Atom names are short; anything longer is not an encoding of ours.
constexpr std::size_t longestName = 1024;
constexpr std::uint32_t mostTargets = 4096;

// Lowest byte first, whatever the byte order of the machine: the value 258 in 4 bytes becomes 2,
// 1, 0, 0.
void putNumber(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int index = 0; index < bytes; ++index) out.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

// A cursor that checks what is left before each read; a refused read returns nothing and leaves
// the offset where it was. It keeps a reference, so the vector must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> number(int bytes) {
        if (left() < static_cast<std::size_t>(bytes)) return std::nullopt;
        std::uint64_t value = 0;
        for (int index = 0; index < bytes; ++index) value |= std::uint64_t{bytes_[offset_++]} << (8 * index);
        return value;
    }
    std::optional<std::vector<std::uint8_t>> take(std::uint64_t count) {
        // The count may come straight from the input, so it is compared before anything is cast or
        // allocated: a huge length ends here.
        if (left() < count) return std::nullopt;
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(offset_);
        offset_ += count;
        return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(count));
    }
    std::size_t left() const { return bytes_.size() - offset_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t offset_ = 0;
};

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        // write() may take only part of the bytes; the next round goes on from there.
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// The keeper's first line on the pipe, within the deadline.
std::string reportLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char buffer[64];
    while (line.find('\n') == std::string::npos && line.size() < 256) {
        // Worked out anew each round, so that interruptions and partial reads do not stretch the
        // total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    // Without a newline find() gives npos and all that arrived is returned, so a last line cut off
    // by the end of the pipe still counts.
    return line.substr(0, line.find('\n'));
}

} // namespace

std::string besideThisExecutable() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return executableName;
    const std::string self(path, static_cast<std::size_t>(length));
    // Keeps the slash: for /opt/app/agent rfind() gives 8, and the first 9 characters are
    // /opt/app/.
    return self.substr(0, self.rfind('/') + 1) + executableName;
}

// Layout: the magic, a 4-byte count, then for each target a 4-byte name length, the name and a
// flag byte, followed by an 8-byte length and the data when the flag is 1. One target TEXT holding
// "hi" takes 4 + 4 + 4 + 4 + 1 + 8 + 2 = 27 bytes. The flag keeps a target without data apart from
// one whose data is empty.
std::vector<std::uint8_t> encode(const std::vector<X11ClipboardTarget>& targets) {
    std::vector<std::uint8_t> out(std::begin(magic), std::end(magic));
    putNumber(out, targets.size(), 4);
    for (const X11ClipboardTarget& target : targets) {
        putNumber(out, target.name.size(), 4);
        out.insert(out.end(), target.name.begin(), target.name.end());
        out.push_back(target.data ? 1 : 0);
        if (!target.data) continue;
        putNumber(out, target.data->size(), 8);
        out.insert(out.end(), target.data->begin(), target.data->end());
    }
    return out;
}

std::optional<std::vector<X11ClipboardTarget>> decode(const std::vector<std::uint8_t>& bytes) {
    Reader reader(bytes);
    const auto header = reader.take(sizeof magic);
    if (!header || std::memcmp(header->data(), magic, sizeof magic) != 0) return std::nullopt;
    const auto count = reader.number(4);
    if (!count || *count > mostTargets) return std::nullopt;
    std::vector<X11ClipboardTarget> targets;
    for (std::uint64_t index = 0; index < *count; ++index) {
        const auto nameLength = reader.number(4);
        if (!nameLength || *nameLength == 0 || *nameLength > longestName) return std::nullopt;
        const auto name = reader.take(*nameLength);
        const auto hasData = reader.number(1);
        // Both reads are checked together: if the name was cut short, the flag read after it means
        // nothing, but the missing name already refuses the input.
        if (!name || !hasData || *hasData > 1) return std::nullopt;
        X11ClipboardTarget target{std::string(name->begin(), name->end()), std::nullopt};
        if (*hasData == 1) {
            const auto dataLength = reader.number(8);
            if (!dataLength) return std::nullopt;
            target.data = reader.take(*dataLength);
            if (!target.data) return std::nullopt;
        }
        targets.push_back(std::move(target));
    }
    // Bytes after the last target mean that the count and the contents disagree.
    if (reader.left() != 0) return std::nullopt;
    return targets;
}

bool start(const std::string& executable, const std::string& displayName, XWindowId window,
           const std::vector<X11ClipboardTarget>& targets) {
    // A memory file rather than a pipe: the keeper reads it whole at its own
    // pace, and nothing here blocks on a keeper that never reads.
    const int contents = ::memfd_create("quillonix-clipboard", MFD_CLOEXEC);
    if (contents < 0) return false;
    // The writes leave the file offset at the end, and the child's stdin shares that offset;
    // without the rewind it would read nothing.
    if (!writeAll(contents, encode(targets)) || ::lseek(contents, 0, SEEK_SET) != 0) {
        ::close(contents);
        return false;
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(contents);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on stdin and stdout lose the close-on-exec flag that the originals carry, so
    // just these two cross into the new program.
    posix_spawn_file_actions_adddup2(&actions, contents, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
    // Nothing of ours (the agent's socket above all) lives on in the keeper.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A signal mask is inherited through exec; an empty one keeps signals blocked in the calling
    // thread from staying blocked in the child.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    const std::string windowText = std::to_string(window);
    std::vector<char*> arguments = {const_cast<char*>(executable.c_str()), const_cast<char*>("--display"),
                                    const_cast<char*>(displayName.c_str()), const_cast<char*>("--take-over"),
                                    const_cast<char*>(windowText.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(contents);
    ::close(report[1]);
    if (spawned != 0) {
        ::close(report[0]);
        return false;
    }
    // Our copy of the write end is closed by now, so a child that exits without a word ends the
    // pipe, and this returns at once instead of using up the deadline.
    const std::string line = reportLine(report[0], std::chrono::steady_clock::now() + startWait);
    ::close(report[0]);
    // The first keeper process leaves as soon as the lasting one is detached.
    int status = 0;
    // Reaps the child so that no zombie stays behind. Its exit status is not looked at: the
    // reported line alone decides.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return line == "kept";
}

} // namespace quillonix::platform::linux_desktop::clipboardkeeper
