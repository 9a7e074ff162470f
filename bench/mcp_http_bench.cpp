// "get_app_state" over the MCP server's two transports, against the same
// desktop: one server on standard input and output, one over Streamable
// HTTP (a kept-alive connection, as the SDK's client keeps one), asked in
// turn, the order swapped every round so that neither always goes first.
// Each round trip includes the request, the observation, the reply's
// serialization and reading the whole reply. Prints medians and the load.
// With QUILLONIX_MCP_BASELINE naming another build of the server (a copy
// made before a change), that build is started beside this one and asked
// in the same rounds, so that a before and after share the machine's load.
//   build/bench/mcp_http_bench [ROUNDS]      (default 200; the demo desktop)
//   QUILLONIX_MCP_BASELINE=/tmp/mcp-before build/bench/mcp_http_bench 100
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
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so each server inherits this process's environment, DISPLAY included.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A started server and this process's ends of its pipes. The value -1 means "none", and stopPair
// tests for it, so a Child that never started can be stopped too.
struct Child {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    // Bytes read past the last line returned. They belong to the next reply and must survive
    // between calls.
    std::string pending;
};

// Starts the executable with its standard input and output on pipes and its standard error in a
// file. Failure shows only as a pid of -1.
Child spawnServer(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::string& stderrPath) {
    Child child;
    int toServer[2];
    int fromServer[2];
    // O_CLOEXEC matters because several servers run at once: a later one would otherwise inherit
    // the write end of an earlier one's input, which would then never see end of input. The dup2
    // actions below make copies without that flag, so a child keeps just the ends it needs.
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{executable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings in words, so words must be complete before this loop and stay
    // unchanged until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    // This process must close the child's ends, above all the write end of the output pipe: while
    // a copy stays open here, reading from a server that died would block instead of reporting end
    // of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    child.input = toServer[1];
    child.output = fromServer[0];
    return child;
}

// A pipe may take only part of a large message, so this repeats from the offset reached. A closed
// reader gives false, not a signal, because main ignores SIGPIPE.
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

// Sends one message as one line and takes the next line as its answer, without comparing ids. So
// the message may hold no raw newline, and every reply has to be read before the next request.
std::optional<std::string> stdioRoundTrip(Child& server, const std::string& message) {
    if (!writeAll(server.input, message + "\n")) return std::nullopt;
    char chunk[65536];
    for (;;) {
        const std::size_t end = server.pending.find('\n');
        if (end != std::string::npos) {
            std::string line = server.pending.substr(0, end);
            // With "A\nB" pending, "A" is returned and "B" stays as the start of the next line.
            server.pending.erase(0, end + 1);
            return line;
        }
        const ssize_t n = ::read(server.output, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        server.pending.append(chunk, static_cast<std::size_t>(n));
    }
}

// Finds the port that the HTTP server reports on its standard error, rereading the whole file
// every 50 ms for up to 200 tries, about 10 seconds. The pattern requires the "/mcp" after the
// digits, so a half-written line cannot yield a shortened port.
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

// Takes a copy because it sorts, leaving the samples in the order measured. Needs at least one
// value. For 4, 1, 3, 2 the middle index is 2 and the result is (2 + 3) / 2 = 2.5.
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
    // Without exceptions, malformed text parses to a discarded value, which is not an object and
    // so counts as failure. A result lacking "isError" counts as failure as well, through the
    // default of true.
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    return parsed.is_object() && parsed.contains("result") && !parsed["result"].value("isError", true);
}

// One build of the server: on standard input and output, and over HTTP.
struct ServerPair {
    std::string label;
    Child stdio;
    Child http;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers headers;
    std::vector<double> stdioMs;
    std::vector<double> httpMs;
    std::size_t replyBytes = 0;
};

// Starts both servers and opens a session on each. On false the pair may be half started; main
// still passes it to stopPair, which copes with that.
bool startPair(ServerPair& pair, const std::string& executable, const std::string& directory,
               const std::string& tokenPath, const std::string& token) {
    // The pair's address keeps the file names of two pairs in the shared directory apart.
    const std::string prefix = directory + "/" + std::to_string(reinterpret_cast<std::uintptr_t>(&pair));
    pair.stdio = spawnServer(executable, {}, prefix + ".stdio.err");
    // Port 0 lets the system pick a free port, so two builds can serve side by side; waitForUrl
    // then learns which one it was.
    pair.http = spawnServer(executable, {"--http", "127.0.0.1:0", "--token-file", tokenPath}, prefix + ".http.err");
    const std::optional<std::string> port = waitForUrl(prefix + ".http.err");
    // The servers keep writing to their open descriptors after the names are gone. Removing them
    // here, even on failure, lets main's rmdir find an empty directory.
    std::remove((prefix + ".stdio.err").c_str());
    std::remove((prefix + ".http.err").c_str());
    if (pair.stdio.pid <= 0 || pair.http.pid <= 0 || !port) return false;
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
    pair.client = std::make_unique<httplib::Client>("127.0.0.1", std::atoi(port->c_str()));
    pair.client->set_keep_alive(true);
    // As the SDK's fetch does, compression offered included (over http://
    // it offers gzip and deflate).
    pair.client->set_tcp_nodelay(true);
    pair.client->set_read_timeout(60, 0);
    pair.headers = {{"Authorization", "Bearer " + token},
                    {"Accept", "application/json, text/event-stream"},
                    {"Accept-Encoding", "gzip, deflate"}};
    // The reply is not checked, but it must be consumed, or the first timed call would take it for
    // its own answer.
    stdioRoundTrip(pair.stdio, initialize);
    const httplib::Result opened = pair.client->Post("/mcp", pair.headers, initialize, "application/json");
    if (!opened || opened->status != 200 || !opened->has_header("Mcp-Session-Id")) return false;
    // Later requests, including the DELETE in stopPair, reuse these headers and so carry the
    // session. The version added next matches the one asked for in the initialize message.
    pair.headers.emplace("Mcp-Session-Id", opened->get_header_value("Mcp-Session-Id"));
    pair.headers.emplace("MCP-Protocol-Version", "2025-06-18");
    return true;
}

void stopPair(ServerPair& pair) {
    // Ends the HTTP session while its server still runs. There is no client if startPair gave up
    // before making one.
    if (pair.client) pair.client->Delete("/mcp", pair.headers);
    for (Child* child : {&pair.stdio, &pair.http}) {
        if (child->input >= 0) ::close(child->input);
        // The test is essential: kill with a pid of -1 would signal every process this user may
        // signal.
        if (child->pid > 0) {
            ::kill(child->pid, SIGTERM);
            ::waitpid(child->pid, nullptr, 0);
        }
        if (child->output >= 0) ::close(child->output);
    }
}

} // namespace

// Writes the token file, starts the pairs, then measures without and with the screenshot. A
// failure sets status and skips further measuring, but control still reaches the clean-up at the
// end.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Text that is not a number becomes 0 and is raised to 1, so median never gets an empty list.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const char* appVariable = std::getenv("QUILLONIX_BENCH_APP");
    const std::string app = appVariable ? appVariable : "Notes";
    const char* baseline = std::getenv("QUILLONIX_MCP_BASELINE");

    // A writable array, because mkdtemp replaces the X characters in place.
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

    std::vector<std::unique_ptr<ServerPair>> pairs;
    pairs.push_back(std::make_unique<ServerPair>());
    // The label is more than display text: the start loop compares it with "baseline" to choose
    // the executable.
    pairs.back()->label = "this build";
    if (baseline) {
        pairs.push_back(std::make_unique<ServerPair>());
        pairs.back()->label = "baseline";
    }
    int status = 0;
    for (const auto& pair : pairs) {
        if (!startPair(*pair, pair->label == "baseline" ? baseline : QUILLONIX_MCP_EXECUTABLE, directory, tokenPath,
                       token)) {
            std::fprintf(stderr, "mcp_http_bench: the %s's servers did not start\n", pair->label.c_str());
            status = 1;
        }
    }
    if (status == 0) {
        std::printf("get_app_state of %s, %d rounds each, alternating%s; load before: %s\n", app.c_str(), rounds,
                    baseline ? " with the baseline" : "", loadAverage().c_str());
        for (const bool screenshot : {false, true}) {
            // dump without indentation gives a single line with newlines in strings escaped, as
            // stdioRoundTrip needs. The askers hold a reference to this string, so it must outlive
            // them.
            const std::string call = nlohmann::json{{"jsonrpc", "2.0"},
                                                    {"id", 2},
                                                    {"method", "tools/call"},
                                                    {"params",
                                                     {{"name", "get_app_state"},
                                                      {"arguments", {{"app", app}, {"noScreenshot", !screenshot}}}}}}
                                         .dump();
            // Every server and transport once a round, the order turned by
            // one each round so that none always goes first.
            std::vector<std::function<bool(bool)>> askers;
            for (const auto& owned : pairs) {
                ServerPair* pair = owned.get();
                // The clock stops before isResult parses the reply, so checking is not part of the
                // time. Warm-up calls pass keep as false and leave no sample.
                askers.push_back([pair, &call](bool keep) {
                    const auto start = Clock::now();
                    const std::optional<std::string> reply = stdioRoundTrip(pair->stdio, call);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    if (keep) pair->stdioMs.push_back(ms);
                    return reply && isResult(*reply);
                });
                askers.push_back([pair, &call](bool keep) {
                    const auto start = Clock::now();
                    const httplib::Result reply = pair->client->Post("/mcp", pair->headers, call, "application/json");
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    if (keep) pair->httpMs.push_back(ms);
                    if (reply) pair->replyBytes = reply->body.size();
                    // The body is parsed as plain JSON, so a reply framed as an event stream would
                    // count as a failed call.
                    return reply && reply->status == 200 && isResult(reply->body);
                });
            }
            // The vectors still hold the samples of the previous screenshot setting, which must
            // not enter this one's medians.
            for (const auto& pair : pairs) {
                pair->stdioMs.clear();
                pair->httpMs.clear();
            }
            // Warm every one: first reads fill caches that later rounds reuse.
            for (int i = 0; i < 5 && status == 0; ++i) {
                for (const auto& ask : askers) {
                    if (!ask(false)) status = 1;
                }
            }
            for (int round = 0; round < rounds && status == 0; ++round) {
                for (std::size_t i = 0; i < askers.size() && status == 0; ++i) {
                    // With four askers, round 0 runs 0, 1, 2, 3 and round 1 runs 1, 2, 3, 0. With
                    // two, this swaps them every round.
                    if (!askers[(i + static_cast<std::size_t>(round)) % askers.size()](true)) status = 1;
                }
            }
            if (status != 0) {
                std::fprintf(stderr, "mcp_http_bench: a call failed\n");
                break;
            }
            for (const auto& pair : pairs) {
                const double stdioMedian = median(pair->stdioMs);
                const double httpMedian = median(pair->httpMs);
                std::printf("  %-15s %-10s stdio median %8.3f ms   http median %8.3f ms   http/stdio %.3f   (reply %zu "
                            "bytes)\n",
                            screenshot ? "with screenshot" : "no screenshot", pair->label.c_str(), stdioMedian,
                            httpMedian, httpMedian / stdioMedian, pair->replyBytes);
            }
            // This build was added first, so it is pairs[0]; a ratio below 1 means it was faster
            // than the baseline.
            if (pairs.size() == 2) {
                std::printf("  %-15s this build / baseline: stdio %.3f   http %.3f\n",
                            screenshot ? "with screenshot" : "no screenshot",
                            median(pairs[0]->stdioMs) / median(pairs[1]->stdioMs),
                            median(pairs[0]->httpMs) / median(pairs[1]->httpMs));
            }
        }
        std::printf("load after: %s\n", loadAverage().c_str());
    }
    // Runs after failures too, so that no server outlives the benchmark's normal exit.
    for (const auto& pair : pairs) stopPair(*pair);
    std::remove(tokenPath.c_str());
    ::rmdir(directory.c_str());
    return status;
}
