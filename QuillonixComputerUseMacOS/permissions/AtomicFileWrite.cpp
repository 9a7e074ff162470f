/*
 * Writes a file by filling a temporary one beside the target and renaming it into place. The
 * target is untouched until the rename, so each failure before that only has to remove the
 * temporary file. The order matters: write, flush, close, rename, then flush the directory.
 */
#include "permissions/AtomicFileWrite.h"

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillonix {

namespace {

std::string describe(const std::string& path, int error) {
    return path + ": " + std::system_category().message(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    // Closes now so that a failing close can be reported; errno is kept.
    bool close() {
        // The member is given up before closing, so the destructor cannot close the same number
        // again after another thread has been handed it.
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }

private:
    int descriptor_;
};

std::string temporaryName() {
    // Fixed length, whatever the target's name, so a long target name cannot
    // push the temporary one past the file-name limit.
    static thread_local std::mt19937_64 generator{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                                  std::random_device{}()};
    constexpr char digits[] = "0123456789abcdef";
    std::uint64_t value = generator();
    std::string name = ".quillonix-write-";
    // Sixteen hex digits use up all 64 bits, lowest four first; the whole name is always 37
    // characters.
    for (int i = 0; i < 16; ++i) {
        name += digits[value & 0xf];
        value >>= 4;
    }
    return name + ".tmp";
}

// A single write may take only part of the data, so the rest is offered again until none is left.
// An interrupted call is repeated; other errors leave errno for the caller.
bool writeAll(int descriptor, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
    if (path.empty()) {
        return describe(path, ENOENT);
    }
    // "a/b.json" splits into "a" and "b.json", "/b.json" into "/" and "b.json", and a bare
    // "b.json" is placed in ".". A path ending in a slash leaves an empty name and is refused
    // below.
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return describe(path, EISDIR);
    }

    // Held open throughout, so creating, renaming and removing all act on the same directory even
    // if its path changes meanwhile.
    FileDescriptor directoryDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryDescriptor.get() < 0) {
        return describe(path, errno);
    }

    std::string temporary;
    int created = -1;
    // Only a name that is already taken is worth another try; after 16 of those the EEXIST error
    // is reported.
    for (int attempt = 0; attempt < 16 && created < 0; ++attempt) {
        temporary = temporaryName();
        created = ::openat(directoryDescriptor.get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (created < 0 && errno != EEXIST) {
            break;
        }
    }
    if (created < 0) {
        return describe(path, errno);
    }
    FileDescriptor file(created);

    // The error is passed by value, so unlinkat cannot overwrite the errno being reported.
    const auto fail = [&](int error) {
        ::unlinkat(directoryDescriptor.get(), temporary.c_str(), 0);
        return describe(path, error);
    };
    // Flushed before the rename, so that after a crash the target name does not point to data that
    // never reached the disk.
    if (!writeAll(file.get(), contents) || ::fsync(file.get()) != 0) {
        return fail(errno);
    }
    // Some file systems report a write error only on close, so this is checked while the old file
    // is still in place.
    if (!file.close()) {
        return fail(errno);
    }
    if (::renameat(directoryDescriptor.get(), temporary.c_str(), directoryDescriptor.get(), name.c_str()) != 0) {
        return fail(errno);
    }
    // The new file is in place; a directory that cannot be flushed (some file
    // systems refuse) does not make the write a failure.
    ::fsync(directoryDescriptor.get());
    return std::nullopt;
}

} // namespace quillonix
