/*
 * Lets the host tests talk to a real agent process over a Unix socket. AgentProcess writes the
 * token file, settles the socket path and starts the executable; a test then calls waitForSocket,
 * connects a SocketClient, sends lines built by requestLine and takes replies with readLine. Child
 * output goes to files, so a child cannot block on a full pipe and its output can be read while it
 * runs. The TemporaryDirectory has to outlive the agent, because its destructor removes the token
 * and output files.
 */
#include "HostTestSupport.h"

#include "BuildPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillonix::testing {

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qxh.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryDirectory::write(std::string_view name, std::string_view contents) const {
    const std::string target = file(name);
    // The mode applies only when open creates the file; an existing file is truncated and keeps
    // its mode.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + target);
    std::size_t offset = 0;
    while (offset < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + offset, contents.size() - offset);
        if (n <= 0) break;
        offset += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return target;
}

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string readWholeFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names,
                                            const std::vector<std::string>& additions) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        bool drop = false;
        for (const std::string& name : names) {
            // The name must be followed directly by '=', so dropping DISPLAY leaves DISPLAY_X=1
            // alone. The size test keeps the index in range.
            if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=') drop = true;
        }
        if (!drop) result.emplace_back(text);
    }
    // To replace a variable, name it in both lists; an addition alone would leave the inherited
    // entry in place beside the new one.
    result.insert(result.end(), additions.begin(), additions.end());
    return result;
}

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           const std::string& outputDirectory, std::optional<std::vector<std::string>> environment) {
    // The counter is shared by all objects in the process, so two children in one directory write
    // to different files, such as child1.out and child2.out.
    static int counter = 0;
    const std::string stem = outputDirectory + "/child" + std::to_string(++counter);
    stdoutPath_ = stem + ".out";
    stderrPath_ = stem + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // The pointers refer to strings that stay alive until posix_spawn returns. Both arrays must
    // end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    // posix_spawn returns its error code instead of setting errno, hence strerror(error). The
    // executable is taken as a path, without a PATH search.
    const int error = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(),
                                    environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + executable + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess() {
    // A stored status means the child was already reaped. Its pid may then belong to another
    // process and must not be signalled.
    if (!exitStatus_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
}

// Polls every 5 ms and stores the status, because waitpid reports an ended child only once; later
// calls return the stored value at once. The child is checked before the deadline, so a zero
// timeout still makes one check.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitStatus_) {
        int status = 0;
        const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
        if (waited == pid_) {
            // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return exitStatus_;
}

// Makes a single check, which also reaps a child that has ended and keeps its status for
// waitForExit.
bool ChildProcess::isRunning() {
    return !waitForExit(0ms).has_value();
}

std::string ChildProcess::standardOutput() const { return readWholeFile(stdoutPath_); }
std::string ChildProcess::standardError() const { return readWholeFile(stderrPath_); }

AgentProcess::AgentProcess(const TemporaryDirectory& directory, std::string token, std::optional<std::string> socketPath,
                           std::optional<std::string> desktopFile, std::vector<std::string> desktopEnvironment)
    : token_(std::move(token)) {
    // The file ends with a line feed but token_ does not, so token() can go into a request as it
    // is.
    tokenPath_ = directory.write("token", token_ + "\n");
    socketPath_ = socketPath.value_or(directory.file("agent.sock"));
    // The desktop the test names, whatever the caller's environment names.
    std::vector<std::string> additions = std::move(desktopEnvironment);
    if (desktopFile) additions.push_back("QUILLONIX_COMPUTER_USE_DESKTOP=" + *desktopFile);
    // Started last, because the token file must exist and both paths must be known before the
    // arguments are built.
    process_.emplace(
        QUILLONIX_AGENT_EXECUTABLE, std::vector<std::string>{"--agent", socketPath_, "--token-file", tokenPath_},
        directory.path(),
        environmentWithout({"QUILLONIX_COMPUTER_USE_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "AT_SPI_BUS_ADDRESS"},
                           additions));
}

bool AgentProcess::waitForSocket(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        struct stat info {};
        // lstat looks at the path itself, so a symbolic link to a socket does not count.
        if (::lstat(socketPath_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            // Bound is not yet listening; a connect attempt tells.
            SocketClient probe(socketPath_);
            // The probe closes its connection on leaving the scope, so the agent sees one
            // connection without data before the test's own.
            if (probe.connected()) return true;
        }
        // Once the agent has exited no socket will start to listen, so the rest of the timeout is
        // not waited out.
        if (!process_->isRunning()) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

SocketClient::SocketClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The structure is zeroed and its last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        // A failed connection does not throw; it leaves -1 here, which is what connected() tests.
        fd_ = -1;
    }
}

SocketClient::~SocketClient() { close(); }

// A second call does nothing, which the destructor relies on after an explicit close. Lines
// already in buffer_ can still be read.
void SocketClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SocketClient::send(std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // MSG_NOSIGNAL makes sending to a closed peer an error return; SIGPIPE would by default
        // end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> SocketClient::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Bytes after the line feed stay for the next call: if "a\nb\n" arrives at once, this call
        // gives "a" and the next gives "b" without touching the socket.
        const std::size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        // Tested after the buffer, so complete lines received before the close are still
        // delivered. An unfinished last line is not reported.
        if (endOfStream_ || fd_ < 0) return std::nullopt;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readiness {fd_, POLLIN, 0};
        // Clamped to 0, because poll takes a negative timeout as a wait without limit.
        const int ready = ::poll(&readiness, 1, static_cast<int>(std::max<long long>(remaining.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            endOfStream_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Keeps what arrives meanwhile in buffer_, so readLine can still deliver it afterwards. A read
// error, such as a connection reset, counts as end of stream too.
bool SocketClient::waitForEndOfStream(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!endOfStream_) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) return false;
        pollfd readiness {fd_, POLLIN, 0};
        const int ready = ::poll(&readiness, 1, static_cast<int>(remaining.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            endOfStream_ = true;
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    return true;
}

bool SocketClient::staysSilent(std::chrono::milliseconds duration) {
    // Bytes left over from an earlier read have arrived too, though poll would not report them.
    if (!buffer_.empty()) return false;
    pollfd readiness {fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&readiness, 1, static_cast<int>(duration.count()));
    } while (ready < 0 && errno == EINTR);
    // Only a full timeout gives 0. End of stream makes the descriptor readable, so a connection
    // closed by the agent is not silent.
    return ready == 0;
}

// Ends only the sending direction: the agent reads end of stream, while its replies can still be
// read here.
void SocketClient::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

std::string requestLine(long long id, std::string_view method, std::string_view token) {
    nlohmann::json request{{"id", id}, {"method", method}};
    if (!token.empty()) request["token"] = token;
    // dump() escapes line feeds inside strings and adds none of its own, so the one appended here
    // is the only one in the request.
    return request.dump() + "\n";
}

} // namespace quillonix::testing
