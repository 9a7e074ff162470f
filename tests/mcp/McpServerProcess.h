/*
 * Starts the server executable with pipes on its standard input and output, and lets a test write
 * bytes, read lines with a timeout, wait for the exit and look at its memory. Check started()
 * before anything else, as the constructor reports failure only there. Closing the input is how a
 * test asks the server to end; the destructor kills it if its exit was not collected.
 */
#pragma once

#include "BuildPaths.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillonix::testing {

// The real server with its standard input and output on pipes held here and
// its standard error in a file; killed and reaped if a test leaves it running.
class McpServerProcess {
public:
    // On the built-in demo desktop, whatever desktop the test runs in, unless
    // `desktopEnvironment` (DISPLAY=..., DBUS_SESSION_BUS_ADDRESS=...) names one.
    explicit McpServerProcess(const std::vector<std::string>& desktopEnvironment = {}) {
        // With the signal ignored, writing to a server that has exited fails with EPIPE and send
        // returns false, instead of ending the whole test program.
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/qxmcp.XXXXXX";
        const int errorFd = ::mkstemp(pattern);
        // Copied only now because mkstemp writes the real name over the X's.
        stderrPath_ = pattern;
        int toServer[2];
        int fromServer[2];
        // Returning here leaves the pid and both descriptors at -1, so started() is false.
        if (errorFd < 0 || ::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) return;
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            // The "=" is part of each prefix, so only these exact variables are left out.
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QUILLONIX_COMPUTER_USE_DESKTOP=", 0) == 0 ||
                entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) {
                continue;
            }
            environment.push_back(entry);
        }
        environment.insert(environment.end(), desktopEnvironment.begin(), desktopEnvironment.end());
        // Holds pointers into `environment`, so it is filled only once that vector has stopped
        // growing.
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        // The pipes are close-on-exec, but dup2 clears that flag on the copies. The server thus
        // keeps only its own ends; holding the write end of its own input, it would never see end
        // of input.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(QUILLONIX_MCP_EXECUTABLE), nullptr};
        // Returns an error number instead of setting errno.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toServer[0]);
        ::close(fromServer[1]);
        ::close(errorFd);
        // The server's ends are closed here by now; an open write end in this process would keep
        // readLine from ever seeing end of output.
        input_ = toServer[1];
        output_ = fromServer[0];
    }

    ~McpServerProcess() {
        closeInput();
        if (output_ >= 0) ::close(output_);
        // A known exit status means the process was already reaped and its pid may belong to
        // another one.
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unlink(stderrPath_.c_str());
    }

    bool started() const { return pid_ > 0 && input_ >= 0 && output_ >= 0; }
    pid_t pid() const { return pid_; }

    // Adds no line feed and blocks while the pipe is full. A write may take only part of the
    // bytes, so the loop goes on with the rest.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(input_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void closeInput() {
        if (input_ >= 0) ::close(input_);
        // Makes a second call, such as the destructor's, harmless.
        input_ = -1;
    }

    // One line of standard output; nothing at end of output or after the time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Looks at the buffer before the clock, as one read may bring several lines: "a\nb\n"
            // gives "a" now and "b" on the next call without reading again.
            if (const std::size_t newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            // Recomputed on each round, so output that trickles in can't extend the total wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Polls every 5 ms and keeps the status, so later calls return it at once. Death by a signal
    // is reported as 128 plus its number, 137 for SIGKILL.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exitStatus_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return exitStatus_;
    }

    std::string standardError() const {
        std::ifstream file(stderrPath_);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // A field of /proc/PID/status in kB (VmRSS, VmHWM), or -1.
    long statusKilobytes(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string name;
        long value = -1;
        // Each line starts with a name and a colon, as in "VmRSS:  1234 kB"; the rest of a line
        // that doesn't match is skipped.
        while (status >> name) {
            if (name == field + ":") {
                status >> value;
                return value;
            }
            status.ignore(1 << 12, '\n');
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    // Output read but not yet returned as a line.
    std::string buffer_;
    std::string stderrPath_;
    // Set once the process has been reaped.
    std::optional<int> exitStatus_;
};

} // namespace quillonix::testing
