#pragma once

// A real agent on a private Unix-domain socket with one authenticated
// connection, for benchmarks that measure requests over the socket.
//
// The agent trusts only the host's sidecar, so a benchmark makes itself one:
// runAsSidecar executes the program again with the sidecar's path on its
// command line and the host's identity in its environment when either is
// missing, then starts the agent and runs the benchmarks.

#include "BuildPaths.h"
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillonix::bench {

inline constexpr const char* sidecarMarker = "--as-sidecar=/out/main/computer-sidecar.js";
inline constexpr const char* sessionToken = "bench-session-token";

struct Agent {
    pid_t pid = -1;
    int fd = -1;
    std::string directory;
    std::string buffer;
};

inline Agent& agent() {
    static Agent instance;
    return instance;
}

inline bool sendAll(int fd, const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

inline std::optional<std::string> readLine(Agent& a) {
    for (;;) {
        const std::size_t newline = a.buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = a.buffer.substr(0, newline);
            a.buffer.erase(0, newline + 1);
            return line;
        }
        char chunk[65536];
        pollfd readiness{a.fd, POLLIN, 0};
        if (::poll(&readiness, 1, 10000) <= 0) return std::nullopt;
        const ssize_t n = ::read(a.fd, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        a.buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// One request and its reply line, or nothing when the agent stopped answering.
inline std::optional<std::string> roundTrip(const std::string& requestLine) {
    Agent& a = agent();
    if (!sendAll(a.fd, requestLine)) return std::nullopt;
    return readLine(a);
}

// Starts the agent (on `desktopFile` when given, else on the built-in demo
// desktop) and claims the session with a handshake. The agent's standard
// error goes to `errorPath`.
inline bool startAgent(std::string& error, const std::optional<std::string>& desktopFile = std::nullopt,
                       const std::string& executable = QUILLONIX_AGENT_EXECUTABLE,
                       const std::string& errorPath = "/dev/null") {
    Agent& a = agent();
    char pattern[] = "/tmp/qxbench.XXXXXX";
    if (!::mkdtemp(pattern)) {
        error = "mkdtemp failed";
        return false;
    }
    a.directory = pattern;
    const std::string tokenPath = a.directory + "/token";
    const std::string socketPath = a.directory + "/agent.sock";
    {
        std::ofstream tokenFile(tokenPath);
        tokenFile << sessionToken << "\n";
    }
    ::chmod(tokenPath.c_str(), 0600);
    if (desktopFile) {
        ::setenv("QUILLONIX_COMPUTER_USE_DESKTOP", desktopFile->c_str(), 1);
    } else {
        ::unsetenv("QUILLONIX_COMPUTER_USE_DESKTOP");
    }

    std::vector<std::string> arguments{executable, "--agent", socketPath, "--token-file", tokenPath};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    const int spawnError = ::posix_spawn(&a.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        error = std::string("cannot start the agent: ") + std::strerror(spawnError);
        return false;
    }

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (a.fd < 0 && std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            a.fd = fd;
        } else {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (a.fd < 0) {
        error = "the agent did not listen";
        return false;
    }
    // Claim the session; a refusal means this process is not taken for the sidecar.
    const std::optional<std::string> reply =
        roundTrip(std::string("{\"id\":0,\"method\":\"handshake\",\"token\":\"") + sessionToken + "\"}\n");
    if (!reply || nlohmann::json::parse(*reply, nullptr, false).value("ok", false) != true) {
        error = "handshake refused: " + reply.value_or("(no reply)");
        return false;
    }
    return true;
}

inline void stopAgent() {
    Agent& a = agent();
    if (a.fd >= 0) ::close(a.fd);  // the owner hangs up: the agent ends by itself
    a.fd = -1;
    a.buffer.clear();
    if (a.pid > 0) {
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(a.pid, &status, WNOHANG) == a.pid) {
                a.pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (a.pid > 0) {
            ::kill(a.pid, SIGKILL);
            ::waitpid(a.pid, &status, 0);
        }
    }
    if (!a.directory.empty()) {
        std::remove((a.directory + "/token").c_str());
        std::remove((a.directory + "/agent.sock").c_str());
        ::rmdir(a.directory.c_str());
        a.directory.clear();
    }
}

// The agent's user + system CPU time so far, in microseconds (from /proc/PID/stat).
inline double agentCpuMicroseconds() {
    std::ifstream stat("/proc/" + std::to_string(agent().pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::atof(field.c_str());
        if (index == 15) break;
    }
    return ticks * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline bool actsAsSidecar(int argc, char** argv) {
    bool marked = false;
    for (int i = 1; i < argc; ++i) marked = marked || std::strcmp(argv[i], sidecarMarker) == 0;
    const char* identity = std::getenv("FLATPAK_ID");
    return marked && identity && std::strcmp(identity, QUILLONIX_HOST_BUNDLE_ID) == 0;
}

// The whole main of a socket benchmark with its own measuring loop: `body`
// runs with the program's arguments once the agent is up and answers the
// exit status. `name` prefixes error lines.
inline int runAsSidecarWith(int argc, char** argv, const char* name, const std::function<int(int, char**)>& body,
                            const std::optional<std::string>& desktopFile = std::nullopt) {
    if (!actsAsSidecar(argc, argv)) {
        // The agent reads the identity from /proc/PID/environ as it was at exec time.
        ::setenv("FLATPAK_ID", QUILLONIX_HOST_BUNDLE_ID, 1);
        std::vector<char*> arguments(argv, argv + argc);
        arguments.push_back(const_cast<char*>(sidecarMarker));
        arguments.push_back(nullptr);
        ::execv("/proc/self/exe", arguments.data());
        std::fprintf(stderr, "%s: re-exec: %s\n", name, std::strerror(errno));
        return 1;
    }
    // The program's own arguments only; drop the marker before it sees it.
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], sidecarMarker) != 0) arguments.push_back(argv[i]);
    }
    std::string error;
    if (!startAgent(error, desktopFile)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        stopAgent();
        return 1;
    }
    const int status = body(static_cast<int>(arguments.size()), arguments.data());
    stopAgent();
    return status;
}

// The whole main of a socket benchmark written with Google Benchmark.
inline int runAsSidecar(int argc, char** argv, const char* name,
                        const std::optional<std::string>& desktopFile = std::nullopt) {
    return runAsSidecarWith(
        argc, argv, name,
        [](int count, char** arguments) {
            benchmark::Initialize(&count, arguments);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            return 0;
        },
        desktopFile);
}

} // namespace quillonix::bench
