#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillonix::testing {

using namespace std::chrono_literals;

// A private directory under /tmp (short, so socket paths stay well below the
// limit unless a test makes them long on purpose), removed with its contents.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes a file with mode 0600.
    std::string write(std::string_view name, std::string_view contents) const;

private:
    std::string path_;
};

std::string readWholeFile(const std::string& path);

// A child process started with posix_spawn; standard output and standard
// error go to files. Killed (SIGKILL) and reaped on destruction if still running.
class ChildProcess {
public:
    // `environment` replaces the environment when given.
    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::string& outputDirectory,
                 std::optional<std::vector<std::string>> environment = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (128 + signal for a signal), or nothing if still running at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool isRunning();
    std::string standardOutput() const;
    std::string standardError() const;

private:
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    std::string stdoutPath_;
    std::string stderrPath_;
};

// The current environment without the named variables, plus the additions.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names,
                                            const std::vector<std::string>& additions = {});

// The real agent in agent mode on a socket in its own directory.
class AgentProcess {
public:
    // Runs on the built-in demo desktop unless `desktopFile` names another, or
    // `desktopEnvironment` (DISPLAY=..., DBUS_SESSION_BUS_ADDRESS=...) points
    // it at a real desktop: the caller's own display and buses never leak in.
    explicit AgentProcess(const TemporaryDirectory& directory, std::string token = "session-token-1234",
                          std::optional<std::string> socketPath = std::nullopt,
                          std::optional<std::string> desktopFile = std::nullopt,
                          std::vector<std::string> desktopEnvironment = {});
    const std::string& socketPath() const { return socketPath_; }
    const std::string& token() const { return token_; }
    const std::string& tokenPath() const { return tokenPath_; }
    ChildProcess& process() { return *process_; }
    // True once the socket file exists; false if the agent exits or the time runs out first.
    bool waitForSocket(std::chrono::milliseconds timeout = 10s);

private:
    std::string token_;
    std::string tokenPath_;
    std::string socketPath_;
    std::optional<ChildProcess> process_;
};

// A blocking Unix-domain client with bounded waits.
class SocketClient {
public:
    explicit SocketClient(const std::string& path);
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(std::string_view bytes);
    // One reply line without its line feed; nothing on end of stream, error or timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 10s);
    // True when the agent closed the connection (end of stream) within the time.
    bool waitForEndOfStream(std::chrono::milliseconds timeout = 10s);
    // True when nothing at all arrives within the time.
    bool staysSilent(std::chrono::milliseconds duration);
    void shutdownWrite();
    void close();

private:
    int fd_ = -1;
    std::string buffer_;
    bool endOfStream_ = false;
};

// A request line with the given id, method and token (no token when empty).
std::string requestLine(long long id, std::string_view method, std::string_view token);

} // namespace quillonix::testing
