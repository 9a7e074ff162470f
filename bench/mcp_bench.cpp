// One observation of the demo desktop's notes window, asked two ways of two
// real processes: "tools/call" of get_app_state to the MCP server over its
// standard input and output, and "getAppState" to the agent over its socket.
// Each round trip includes the request, the observation, the reply's
// serialization and reading the reply line back. With and without screenshot:
//   build/bench/mcp_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include "BenchAgentSession.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <optional>
#include <string>

namespace {

using namespace quillonix::bench;

// The MCP server as a child process with both pipes held here.
struct McpServerProcess {
    pid_t pid = -1;
    Agent channel;  // fd: its standard output; buffer for partial lines
    int input = -1;
};

McpServerProcess& server() {
    static McpServerProcess instance;
    return instance;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> mcpRoundTrip(const std::string& line) {
    McpServerProcess& s = server();
    if (!writeAll(s.input, line)) return std::nullopt;
    return readLine(s.channel);
}

bool startMcpServer(std::string& error) {
    int toServer[2];
    int fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(QUILLONIX_MCP_EXECUTABLE), nullptr};
    McpServerProcess& s = server();
    const int spawnError = ::posix_spawn(&s.pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    s.input = toServer[1];
    s.channel.fd = fromServer[0];
    if (spawnError != 0) {
        error = std::string("cannot start the MCP server: ") + std::strerror(spawnError);
        return false;
    }
    const auto reply = mcpRoundTrip(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"mcp_bench","version":"1"}}})"
        "\n");
    if (!reply || !nlohmann::json::parse(*reply, nullptr, false).contains("result")) {
        error = "initialize failed: " + reply.value_or("(no reply)");
        return false;
    }
    return true;
}

void stopMcpServer() {
    McpServerProcess& s = server();
    if (s.input >= 0) ::close(s.input);  // end of input: the server ends by itself
    if (s.pid > 0) {
        int status = 0;
        ::waitpid(s.pid, &status, 0);
    }
    if (s.channel.fd >= 0) ::close(s.channel.fd);
}

// The same parameters on both paths: the notes window, by name.
std::string parameters(bool screenshot) {
    return std::string(R"({"app":"Notes")") + (screenshot ? "}" : R"(,"noScreenshot":true})");
}

void BM_McpToolsCallGetAppState(benchmark::State& state) {
    // The whole tree every time, as the socket sends it (a repeated
    // observation through MCP otherwise answers only that nothing changed).
    const std::string line = std::string(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_app_state","arguments":{"fullTree":true,)") +
                             parameters(state.range(0) != 0).substr(1) + "}}\n";
    for (auto _ : state) {
        const auto reply = mcpRoundTrip(line);
        if (!reply || reply->find("\"isError\":false") == std::string::npos) {
            state.SkipWithError("tools/call failed");
            break;
        }
        state.counters["replyBytes"] = static_cast<double>(reply->size());
    }
}
BENCHMARK(BM_McpToolsCallGetAppState)->ArgName("screenshot")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SocketGetAppState(benchmark::State& state) {
    const std::string line = std::string(R"({"id":7,"method":"getAppState","token":")") + sessionToken +
                             R"(","params":)" + parameters(state.range(0) != 0) + "}\n";
    for (auto _ : state) {
        const auto reply = roundTrip(line);
        if (!reply || reply->find("\"ok\":true") == std::string::npos) {
            state.SkipWithError("getAppState failed");
            break;
        }
        state.counters["replyBytes"] = static_cast<double>(reply->size());
    }
}
BENCHMARK(BM_SocketGetAppState)->ArgName("screenshot")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Both processes on the built-in demo desktop, whatever display this runs under.
    ::unsetenv("DISPLAY");
    ::unsetenv("QUILLONIX_COMPUTER_USE_DESKTOP");
    // The agent side needs this process to be the host's sidecar; runAsSidecar
    // re-executes it as one, so the MCP server starts only in that run.
    if (actsAsSidecar(argc, argv)) {
        std::string error;
        if (!startMcpServer(error)) {
            std::fprintf(stderr, "mcp_bench: %s\n", error.c_str());
            stopMcpServer();
            return 1;
        }
        const int status = runAsSidecar(argc, argv, "mcp_bench");
        stopMcpServer();
        return status;
    }
    return runAsSidecar(argc, argv, "mcp_bench");
}
