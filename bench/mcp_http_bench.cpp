// "get_app_state" over the MCP server's two transports, against the same
// desktop: one server on standard input and output, one over Streamable
// HTTP (a kept-alive connection, as the SDK's client keeps one), asked in
// turn, the order swapped every round so that neither always goes first.
// Each round trip includes the request, the observation, the reply's
// serialization and reading the whole reply. Prints medians and the load.
//   build/bench/mcp_http_bench [ROUNDS]      (default 200; the demo desktop)
//   DISPLAY=:N QUILLONIX_BENCH_APP=gtk3-widget-factory build/bench/mcp_http_bench
#include "BuildPaths.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;
};

Child spawnServer(const std::vector<std::string>& arguments, const std::string& stderrPath) {
    Child child;
    int toServer[2];
    int fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{QUILLONIX_MCP_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    child.input = toServer[1];
    child.output = fromServer[0];
    return child;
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

std::optional<std::string> stdioRoundTrip(Child& server, const std::string& message) {
    if (!writeAll(server.input, message + "\n")) return std::nullopt;
    char chunk[65536];
    for (;;) {
        const std::size_t end = server.pending.find('\n');
        if (end != std::string::npos) {
            std::string line = server.pending.substr(0, end);
            server.pending.erase(0, end + 1);
            return line;
        }
        const ssize_t n = ::read(server.output, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        server.pending.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> waitForUrl(const std::string& stderrPath) {
    const std::regex pattern("serving MCP at http://127\\.0\\.0\\.1:(\\d+)/mcp");
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::ifstream file(stderrPath);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::smatch match;
        if (std::regex_search(text, match, pattern)) return match[1].str();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

bool isResult(const std::string& reply) {
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    return parsed.is_object() && parsed.contains("result") && !parsed["result"].value("isError", true);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const char* appVariable = std::getenv("QUILLONIX_BENCH_APP");
    const std::string app = appVariable ? appVariable : "Notes";

    char directoryPattern[] = "/tmp/qxmcp-http-bench.XXXXXX";
    if (::mkdtemp(directoryPattern) == nullptr) return 1;
    const std::string directory = directoryPattern;
    const std::string tokenPath = directory + "/token";
    const std::string token = "bench-token-for-mcp-http";
    {
        std::ofstream file(tokenPath);
        file << token << "\n";
    }
    ::chmod(tokenPath.c_str(), 0600);

    Child stdio = spawnServer({}, directory + "/stdio.err");
    Child http = spawnServer({"--http", "127.0.0.1:0", "--token-file", tokenPath}, directory + "/http.err");
    const std::optional<std::string> port = waitForUrl(directory + "/http.err");
    int status = 0;
    if (stdio.pid <= 0 || http.pid <= 0 || !port) {
        std::fprintf(stderr, "mcp_http_bench: the servers did not start\n");
        status = 1;
    } else {
        const std::string initialize =
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
        httplib::Client client("127.0.0.1", std::atoi(port->c_str()));
        client.set_keep_alive(true);
        // As the SDK's fetch does.
        client.set_tcp_nodelay(true);
        client.set_read_timeout(60, 0);
        httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept", "application/json, text/event-stream"}};
        stdioRoundTrip(stdio, initialize);
        const httplib::Result opened = client.Post("/mcp", headers, initialize, "application/json");
        if (!opened || opened->status != 200 || !opened->has_header("Mcp-Session-Id")) {
            std::fprintf(stderr, "mcp_http_bench: initialize over HTTP failed\n");
            status = 1;
        } else {
            headers.emplace("Mcp-Session-Id", opened->get_header_value("Mcp-Session-Id"));
            headers.emplace("MCP-Protocol-Version", "2025-06-18");
            std::printf("get_app_state of %s, %d rounds each, alternating; load before: %s\n", app.c_str(), rounds,
                        loadAverage().c_str());
            for (const bool screenshot : {false, true}) {
                const std::string call = nlohmann::json{{"jsonrpc", "2.0"},
                                                        {"id", 2},
                                                        {"method", "tools/call"},
                                                        {"params",
                                                         {{"name", "get_app_state"},
                                                          {"arguments", {{"app", app}, {"noScreenshot", !screenshot}}}}}}
                                             .dump();
                std::vector<double> stdioMs;
                std::vector<double> httpMs;
                std::size_t replyBytes = 0;
                const auto viaStdio = [&] {
                    const auto start = Clock::now();
                    const std::optional<std::string> reply = stdioRoundTrip(stdio, call);
                    stdioMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    return reply && isResult(*reply);
                };
                const auto viaHttp = [&] {
                    const auto start = Clock::now();
                    const httplib::Result reply = client.Post("/mcp", headers, call, "application/json");
                    httpMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    if (reply) replyBytes = reply->body.size();
                    return reply && reply->status == 200 && isResult(reply->body);
                };
                // Warm both: first reads fill caches that later rounds reuse.
                for (int i = 0; i < 5; ++i) {
                    if (!viaStdio() || !viaHttp()) status = 1;
                }
                stdioMs.clear();
                httpMs.clear();
                for (int round = 0; round < rounds && status == 0; ++round) {
                    const bool ok = round % 2 ? (viaHttp() && viaStdio()) : (viaStdio() && viaHttp());
                    if (!ok) status = 1;
                }
                if (status != 0) {
                    std::fprintf(stderr, "mcp_http_bench: a call failed\n");
                    break;
                }
                const double stdioMedian = median(stdioMs);
                const double httpMedian = median(httpMs);
                std::printf("  %-15s stdio median %8.3f ms   http median %8.3f ms   http/stdio %.3f   (reply %zu bytes)\n",
                            screenshot ? "with screenshot" : "no screenshot", stdioMedian, httpMedian,
                            httpMedian / stdioMedian, replyBytes);
            }
            std::printf("load after: %s\n", loadAverage().c_str());
            client.Delete("/mcp", headers);
        }
    }
    for (Child* child : {&stdio, &http}) {
        if (child->input >= 0) ::close(child->input);
        if (child->pid > 0) {
            ::kill(child->pid, SIGTERM);
            ::waitpid(child->pid, nullptr, 0);
        }
        if (child->output >= 0) ::close(child->output);
    }
    std::remove((directory + "/stdio.err").c_str());
    std::remove((directory + "/http.err").c_str());
    std::remove(tokenPath.c_str());
    ::rmdir(directory.c_str());
    return status;
}
