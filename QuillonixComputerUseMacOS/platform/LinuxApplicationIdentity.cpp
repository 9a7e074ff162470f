/*
 * Names a running Linux process from its /proc files and its environment. The last function reads
 * the environment, command line and short command name, restores a name the kernel cut off, and
 * passes the texts to linuxApplicationIdentityFrom, which picks the main name and collects the
 * others. That step and the parsers under it work on text alone, with desktop files read through a
 * callback. Nothing is kept between calls, and an unreadable file counts as absent or empty text.
 */
#include "platform/LinuxApplicationIdentity.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillonix::platform {

namespace {

// The environment and the desktop file come from another process and may name
// anything: read at most this much, and never from something that could block.
constexpr std::size_t maximumFileBytes = 1024 * 1024;

std::optional<std::string> readSmallFile(const std::string& path, bool requireRegularFile) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal device from becoming our controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // The type is tested on the open descriptor, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (requireRegularFile) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        // An interrupted read is tried again. Other errors, including EAGAIN from a descriptor
        // with nothing ready, discard what was read so far.
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
            // Counted while reading because /proc files report a size of 0. A text over the limit
            // is dropped whole, never cut short.
            if (text.size() > maximumFileBytes) {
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
    return text;
}

// The result is a view into the caller's text and must not outlive it. The carriage return is
// stripped at the end only, for files with CRLF lines.
std::string_view trimmedLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// "/usr/share/applications/org.example.Maps.desktop" gives "org.example.Maps". A file called just
// ".desktop" keeps its name, and a path ending in a slash gives an empty string, which callers
// must handle.
std::string baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    constexpr std::string_view suffix = ".desktop";
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
        name.remove_suffix(suffix.size());
    }
    return std::string(name);
}

std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// Programs that run another named on their command line: the script or
// assembly is what the application is (KeePass 2 runs as "cli KeePass.exe",
// GNOME Secrets as "python3 /usr/bin/secrets").
bool isRuntimeProgram(std::string_view program) {
    constexpr std::string_view runtimes[] = {"cli", "mono", "mono-sgen", "dotnet", "java", "node", "nodejs",
                                             "electron", "gjs", "perl", "ruby", "sh", "bash"};
    // A prefix test, so that versioned names such as "python3.11" count; the names in the list
    // must match exactly.
    if (program.substr(0, 6) == "python") return true;
    return std::find(std::begin(runtimes), std::end(runtimes), program) != std::end(runtimes);
}

// A name that says something of its own wins; otherwise the first non-empty window class, then the
// first non-empty title. With "python3" and classes {"", "Secrets"} the answer is "Secrets".
// Without any window text the name comes back as it is, even when empty.
std::string windowedApplicationName(const std::string& name, const std::vector<std::string>& windowClasses,
                                    const std::vector<std::string>& windowTitles) {
    if (!name.empty() && !isRuntimeProgram(name)) return name;
    for (const auto* names : {&windowClasses, &windowTitles}) {
        for (const std::string& each : *names) {
            if (!each.empty()) return each;
        }
    }
    return name;
}

namespace {

// The whole text must be the number: "42" equals 42, while "42x", " 42", "+42" and an overflowing
// value equal nothing.
bool equalsDecimal(std::string_view text, int value) {
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, parsed);
    return error == std::errc() && rest == end && !text.empty() && parsed == value;
}

} // namespace

// Entries are separated by NUL, and the first match wins. "KEY=" yields an empty string, which is
// not the same as an absent key.
std::optional<std::string> environmentValue(std::string_view environment, std::string_view key) {
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string_view::npos) end = environment.size();
        const std::string_view entry = environment.substr(start, end - start);
        // The '=' must follow the key directly, or GIO_LAUNCHED_DESKTOP_FILE would also match the
        // entry of GIO_LAUNCHED_DESKTOP_FILE_PID.
        if (entry.size() > key.size() && entry.substr(0, key.size()) == key && entry[key.size()] == '=') {
            return std::string(entry.substr(key.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Takes the first plain Name key of the main group; an empty value there ends the search with
// nothing.
std::optional<std::string> desktopEntryName(std::string_view text) {
    bool inDesktopEntry = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmedLine(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Other groups, such as those of desktop actions, carry Name keys of their own that do
            // not name the application.
            inDesktopEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inDesktopEntry) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // The whole key is compared, so translations such as "Name[de]" are passed over.
        if (trimmedLine(line.substr(0, equals)) != "Name") continue;
        const std::string_view value = trimmedLine(line.substr(equals + 1));
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

// Needs the raw command line with its NUL separators. "python3", "-u", "/usr/bin/secrets" gives
// {"python3", "secrets"}; for a program that is not a runtime, only its own file name is returned.
std::vector<std::string> programNames(std::string_view commandLine) {
    std::vector<std::string_view> arguments;
    std::size_t start = 0;
    while (start < commandLine.size()) {
        std::size_t end = commandLine.find('\0', start);
        if (end == std::string_view::npos) end = commandLine.size();
        arguments.push_back(commandLine.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> names;
    if (arguments.empty()) return names;
    const std::string program = std::string(fileName(arguments.front()));
    if (!program.empty()) names.push_back(program);
    if (!isRuntimeProgram(program)) return names;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // Options of the runtime come before the script, so the first argument that is neither
        // empty nor an option is taken and the search stops there.
        if (arguments[i].empty() || arguments[i].front() == '-') continue;
        if (const std::string_view script = fileName(arguments[i]); !script.empty()) names.emplace_back(script);
        break;
    }
    return names;
}

RunningApplication linuxApplicationIdentityFrom(
    int pid, std::string_view environment, std::string_view comm, std::string_view commandLine,
    const std::function<std::optional<std::string>(const std::string& path)>& readDesktopFile) {
    RunningApplication application;
    application.pid = pid;
    // Keeps the order of first appearance and drops empty names and repeats, since several sources
    // often agree.
    const auto addIdentity = [&application](const std::string& identity) {
        std::vector<std::string>& identities = application.otherIdentities;
        if (!identity.empty() && std::find(identities.begin(), identities.end(), identity) == identities.end()) {
            identities.push_back(identity);
        }
    };

    const std::optional<std::string> desktopFile = environmentValue(environment, "GIO_LAUNCHED_DESKTOP_FILE");
    const std::optional<std::string> desktopFilePid = environmentValue(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID");
    const std::optional<std::string> flatpak = environmentValue(environment, "FLATPAK_ID");
    std::string_view commName = comm;
    while (!commName.empty() && commName.back() == '\n') commName.remove_suffix(1);

    // Everything the process goes by, whichever of it names the application.
    // A desktop entry of another pid was inherited from whoever launched it,
    // and says nothing about this process.
    if (desktopFile && desktopFilePid && equalsDecimal(*desktopFilePid, pid)) addIdentity(baseName(*desktopFile));
    if (flatpak) addIdentity(*flatpak);
    for (const char* snapVariable : {"SNAP_NAME", "SNAP_INSTANCE_NAME"}) {
        if (const std::optional<std::string> snap = environmentValue(environment, snapVariable)) addIdentity(*snap);
    }
    addIdentity(std::string(commName));
    for (const std::string& name : programNames(commandLine)) addIdentity(name);

    // A desktop entry launched as this very pid outranks the other sources. For pid 42, a matching
    // pid variable and ".../org.example.Maps.desktop", the identifier is "org.example.Maps"; a
    // Flatpak id then stays only among the other identities.
    if (desktopFile && desktopFilePid && equalsDecimal(*desktopFilePid, pid)) {
        const std::string identifier = baseName(*desktopFile);
        if (!identifier.empty()) {
            application.bundleIdentifier = identifier;
            std::optional<std::string> name;
            if (const std::optional<std::string> text = readDesktopFile(*desktopFile)) name = desktopEntryName(*text);
            // An unreadable desktop file, or one without a usable Name, still leaves the
            // identifier to show.
            application.localizedName = name.value_or(identifier);
            return application;
        }
    }
    if (flatpak && !flatpak->empty()) application.bundleIdentifier = *flatpak;
    application.localizedName = std::string(commName);
    return application;
}

// "gnome-system-mo" with "/usr/bin/gnome-system-monitor" becomes "gnome-system-monitor".
std::string untruncatedCommandName(std::string_view comm, std::string_view commandLine) {
    while (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
    // The kernel keeps only the first 15 bytes of a command's name.
    constexpr std::size_t kernelNameLimit = 15;
    // A shorter name cannot have been cut, so it stands as it is.
    if (comm.size() != kernelNameLimit) return std::string(comm);
    std::string_view program = commandLine.substr(0, commandLine.find('\0'));
    if (const std::size_t slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
    // The program must begin with the short name and be longer; otherwise the process goes by a
    // different name than its file, and the short one is kept.
    if (program.size() > comm.size() && program.substr(0, comm.size()) == comm) return std::string(program);
    return std::string(comm);
}

std::optional<std::string> processCommandLine(int pid, const std::string& procRoot) {
    if (pid <= 0) return std::nullopt;
    std::optional<std::string> line = readSmallFile(procRoot + "/" + std::to_string(pid) + "/cmdline", false);
    if (!line) return std::nullopt;
    while (!line->empty() && line->back() == '\0') line->pop_back();
    // Kernel threads have an empty command line and so read as absent.
    if (line->empty()) return std::nullopt;
    // Joining with spaces loses the borders between arguments, so this result is not fit for
    // programNames.
    for (char& c : *line) {
        if (c == '\0') c = ' ';
    }
    return line;
}

std::optional<int> parentIdFromStat(std::string_view stat) {
    // The command name sits in parentheses and may itself hold spaces and parentheses, so the last
    // one is sought: "42 (a) b) S 7 42" gives 7.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // " S PPID ...": the state, then the parent.
    const auto skipSpaces = [&rest] {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    };
    skipSpaces();
    const std::size_t stateEnd = rest.find(' ');
    if (stateEnd == std::string_view::npos || stateEnd == 0) return std::nullopt;
    rest.remove_prefix(stateEnd);
    skipSpaces();
    int parent = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
    // The number must end at a space or at the end of the text, so "7x" is refused rather than
    // read as 7.
    if (error != std::errc() || end == rest.data() || (end != rest.data() + rest.size() && *end != ' ')) {
        return std::nullopt;
    }
    return parent;
}

std::optional<int> processParentId(int pid, const std::string& procRoot) {
    if (pid <= 0) return std::nullopt;
    const std::optional<std::string> stat = readSmallFile(procRoot + "/" + std::to_string(pid) + "/stat", false);
    if (!stat) return std::nullopt;
    return parentIdFromStat(*stat);
}

// Absent only for a pid that is not positive or has no /proc directory. A process that exits
// during the reads still yields a result, with whatever could be read.
std::optional<RunningApplication> linuxApplicationIdentity(int pid) {
    if (pid <= 0) return std::nullopt;
    const std::string directory = "/proc/" + std::to_string(pid);
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    // Another user's environment is unreadable: such a process simply carries
    // no identity markers.
    const std::string environment = readSmallFile(directory + "/environ", false).value_or("");
    const std::string commandLine = readSmallFile(directory + "/cmdline", false).value_or("");
    const std::string comm = untruncatedCommandName(readSmallFile(directory + "/comm", false).value_or(""), commandLine);
    // The desktop file's path comes from the process's environment, so only a regular file is
    // accepted there.
    return linuxApplicationIdentityFrom(pid, environment, comm, commandLine,
                                        [](const std::string& path) { return readSmallFile(path, true); });
}

} // namespace quillonix::platform
