/*
 * Starts the built agent as a separate process and checks, over its Unix socket, whom it answers,
 * how it cuts the byte stream into requests, when it ends and what it leaves on disk. The fixture
 * starts one agent per test and talks to it from the test process itself; where another kind of
 * peer matters, a child process is spawned. The later tests start their own agents, because they
 * choose the socket path, repeat per signal or measure memory. A handshake with the right token
 * claims the session, after which losing the last authenticated connection ends the agent with
 * status 0.
 */
#include "BuildPaths.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace quillonix::testing;
using nlohmann::json;

namespace {

// Passed to node as an argument by the sidecar trust test, so the built script has to exist under
// the source tree before that test runs.
const std::string sidecarScript = QUILLONIX_SOURCE_DIR "/tools/sidecar/out/main/computer-sidecar.js";

// A real agent on a fresh socket; the test process is the host's sidecar.
class AgentEndToEnd : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can connect at once
    // without waiting themselves.
    void SetUp() override {
        agent.emplace(directory);
        ASSERT_TRUE(agent->waitForSocket()) << agent->process().standardError();
    }

    // Strictly one request, one reply: an earlier reply left unread would be returned in place of
    // this one. When no line comes the result is a null value, which equals none of the replies
    // the tests expect.
    json ask(SocketClient& client, long long id, std::string_view method, std::string_view token) {
        EXPECT_TRUE(client.send(requestLine(id, method, token)));
        const std::optional<std::string> line = client.readLine();
        if (!line) return json();
        return json::parse(*line);
    }

    std::string token() const { return agent->token(); }

    // Declared before the agent so that it is destroyed after it: the process goes first, then the
    // directory it was started on.
    TemporaryDirectory directory;
    std::optional<AgentProcess> agent;
};

// Builds the whole refusal, so comparing with it also catches an extra or missing key. Key order
// plays no part in the comparison.
json failure(long long id, const char* code, const char* message) {
    return json{{"id", id}, {"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

} // namespace

TEST_F(AgentEndToEnd, AnswersTheOwnerAndEndsWhenTheOwnerHangsUp) {
    SocketClient client(agent->socketPath());
    ASSERT_TRUE(client.connected());
    const json handshake = ask(client, 1, "handshake", token());
    EXPECT_EQ(handshake["id"], 1);
    EXPECT_EQ(handshake["ok"], true);
    EXPECT_EQ(handshake["result"]["provider"], "quillonix-computer-use-macos");
    // An unknown method is answered with an error and costs the client nothing else: the session
    // still stands until the close below.
    EXPECT_EQ(ask(client, 2, "noSuchMethod", token()),
              failure(2, "invalid_argument", "unknown method 'noSuchMethod'"));
    // No terminate is sent in this test, so the exit that follows can only come from the hang-up.
    client.close();
    EXPECT_EQ(agent->process().waitForExit(5s), std::optional<int>(0));
    // Read after the exit, so that what is printed during shutdown is searched for the token as
    // well.
    const std::string log = agent->process().standardError();
    EXPECT_EQ(log.find(token()), std::string::npos) << "the token is never printed";
    EXPECT_FALSE(std::filesystem::exists(agent->socketPath())) << "the socket file goes with the agent";
}

// There is no handshake first: the token carried by the request itself is enough for terminate.
TEST_F(AgentEndToEnd, TerminateIsAnsweredBeforeTheProcessEnds) {
    SocketClient client(agent->socketPath());
    EXPECT_TRUE(client.send(requestLine(7, "terminate", token())));
    const std::optional<std::string> reply = client.readLine();
    ASSERT_TRUE(reply);
    // The outer ok belongs to the reply envelope and the inner one to the result of terminate;
    // both have to be there.
    EXPECT_EQ(json::parse(*reply), json::parse(R"({"id":7,"ok":true,"result":{"ok":true}})"));
    EXPECT_EQ(agent->process().waitForExit(5s), std::optional<int>(0));
}

TEST_F(AgentEndToEnd, RefusesMissingAndWrongTokensWithoutClaimingTheSession) {
    {
        SocketClient client(agent->socketPath());
        EXPECT_EQ(ask(client, 1, "handshake", ""), failure(1, "permission_denied", "invalid computer-use agent token"));
        EXPECT_EQ(ask(client, 2, "handshake", "session-token-123"),
                  failure(2, "permission_denied", "invalid computer-use agent token"));
        EXPECT_EQ(ask(client, 3, "terminate", "x"), failure(3, "permission_denied", "invalid computer-use agent token"));
    }
    // Closing an unauthenticated connection ends nothing.
    std::this_thread::sleep_for(200ms);
    // Had one of the three refused requests claimed the session, the close above would have ended
    // the agent, as it does for an owner. The pause gives such an exit time to show.
    EXPECT_TRUE(agent->process().isRunning());
    // The session is still free after the refusals, so the right token can claim it.
    SocketClient owner(agent->socketPath());
    EXPECT_EQ(ask(owner, 4, "handshake", token())["ok"], true);
}

TEST_F(AgentEndToEnd, FramesLinesAsTheyArriveAndSkipsWhatDoesNotDecode) {
    SocketClient client(agent->socketPath());
    const std::string t = token();
    // Two requests in one write, then lines that get no reply, split across writes.
    EXPECT_TRUE(client.send(requestLine(1, "handshake", t) + requestLine(2, "nope", t)));
    // A missing reply becomes the text "null", which parses, so the test fails on the id
    // comparison instead of throwing.
    EXPECT_EQ(json::parse(client.readLine().value_or("null"))["id"], 1);
    EXPECT_EQ(json::parse(client.readLine().value_or("null"))["id"], 2);
    // Five complete lines that earn no reply: an empty one, broken JSON, an object without an id,
    // an id that is not an integer, and an array. The sixth piece, the start of request 3, has no
    // line feed yet.
    EXPECT_TRUE(client.send("\n{not json}\n{\"method\":\"handshake\"}\n{\"id\":1.5,\"method\":\"handshake\"}\r\n[1]\n{\"id\":3,"));
    // The silence shows two things: the five lines are dropped without an error reply, and the
    // unfinished sixth is held back instead of being parsed early.
    EXPECT_TRUE(client.staysSilent(200ms));
    // Completes the held piece. The agent has to join both writes into one line, and the bad lines
    // before it must not have closed the connection.
    EXPECT_TRUE(client.send("\"method\":\"handshake\",\"token\":\"" + t + "\"}\r\n"));
    // A carriage return is an ordinary byte: this line is valid JSON with white space at the end.
    const json third = json::parse(client.readLine().value_or("null"));
    EXPECT_EQ(third["id"], 3);
    EXPECT_EQ(third["ok"], true);
}

TEST_F(AgentEndToEnd, AnswersALastRequestSentWithoutLineFeedBeforeAHalfClose) {
    SocketClient client(agent->socketPath());
    EXPECT_TRUE(client.send(requestLine(1, "handshake", token())));
    // Takes the first reply off the stream, so that the next line read can only be the answer to
    // request 9.
    ASSERT_TRUE(client.readLine());
    // The owner's half close ends the session, yet the request before it is still answered.
    std::string last = requestLine(9, "handshake", token());
    // Drops the line feed, which leaves the end of the stream as the only thing that marks this
    // request as complete.
    last.pop_back();
    EXPECT_TRUE(client.send(last));
    // Closes only the sending direction; a full close would leave no way to read the reply.
    client.shutdownWrite();
    const std::optional<std::string> reply = client.readLine();
    ASSERT_TRUE(reply) << agent->process().standardError();
    EXPECT_EQ(json::parse(*reply)["id"], 9);
    EXPECT_TRUE(client.waitForEndOfStream());
    EXPECT_EQ(agent->process().waitForExit(5s), std::optional<int>(0));
}

TEST_F(AgentEndToEnd, InvalidUTF8ClosesTheConnection) {
    {
        SocketClient stranger(agent->socketPath());
        // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it. Request
        // 2 is well formed and sits in the same write; it would normally get a refusal, so its
        // silence shows that reading stopped at the bad line.
        EXPECT_TRUE(stranger.send("{\"id\":1,\"method\":\"handshake\",\"token\":\"\xc3\x28\"}\n" + requestLine(2, "handshake", "")));
        EXPECT_TRUE(stranger.waitForEndOfStream());
        // No waiting is needed: the stream has already ended, so any reply would have arrived by
        // now.
        EXPECT_FALSE(stranger.readLine(0ms)) << "nothing after the invalid line is served";
    }
    EXPECT_TRUE(agent->process().isRunning()) << "an unauthenticated connection ends nothing";

    SocketClient owner(agent->socketPath());
    EXPECT_EQ(ask(owner, 1, "handshake", token())["ok"], true);
    // The three bytes would decode to U+D800, which UTF-8 does not allow. A lenient decoder would
    // let them through and the connection would stay open.
    EXPECT_TRUE(owner.send("\xed\xa0\x80\n"));  // an encoded surrogate
    EXPECT_TRUE(owner.waitForEndOfStream());
    EXPECT_EQ(agent->process().waitForExit(5s), std::optional<int>(0)) << "the owner's connection ended the session";
}

TEST_F(AgentEndToEnd, ALineWithoutEndClosesTheConnectionAtTheCap) {
    SocketClient client(agent->socketPath());
    const std::string chunk(1024 * 1024, 'x');
    bool sent = true;
    // 17 chunks of 1 MiB without a line feed go past the 16 MiB cap on a line. The agent may close
    // while data is still being written, so a failed send only stops the loop and is not a test
    // failure.
    for (int i = 0; i < 17 && sent; ++i) sent = client.send(chunk);
    EXPECT_TRUE(client.waitForEndOfStream(10s));
    // The client never authenticated, so dropping it leaves the session unclaimed and the agent
    // running.
    EXPECT_TRUE(agent->process().isRunning());
}

// Ownership belongs to the set of authenticated connections, not to the first one: the agent ends
// only when the set becomes empty.
TEST_F(AgentEndToEnd, KeepsTheSessionWhileAnyAuthenticatedConnectionRemains) {
    SocketClient first(agent->socketPath());
    EXPECT_EQ(ask(first, 1, "handshake", token())["ok"], true);
    SocketClient second(agent->socketPath());
    EXPECT_EQ(ask(second, 2, "handshake", token())["ok"], true);
    first.close();
    // Leaves time for the hang-up to be noticed; checking at once would pass even if the agent
    // were about to end.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(agent->process().isRunning()) << "the retained connection keeps the session";
    EXPECT_EQ(ask(second, 3, "handshake", token())["ok"], true);
    second.close();
    EXPECT_EQ(agent->process().waitForExit(5s), std::optional<int>(0));
}

TEST_F(AgentEndToEnd, RefusesPeersThatAreNotTheHostsSidecar) {
    // A node client whose command line lacks the sidecar script path.
    const std::string inlineClient = R"(
const net = require('net');
const fs = require('fs');
const [socketPath, tokenPath] = process.argv.slice(1);
const token = fs.readFileSync(tokenPath, 'utf8').trim();
const socket = net.createConnection({ path: socketPath }, () => {
  socket.write(JSON.stringify({ id: 5, method: 'handshake', token }) + '\n');
});
socket.setEncoding('utf8');
let buffer = '';
socket.on('data', (chunk) => {
  buffer += chunk;
  if (buffer.includes('\n')) { process.stdout.write(buffer); socket.end(); }
});
)";
    // With -e there is no script entry in process.argv, so slice(1) yields exactly the two paths.
    // The client reads the real token from its file, which means the refusal can only be about who
    // is asking.
    ChildProcess stranger("/usr/bin/env", {"node", "-e", inlineClient, agent->socketPath(), agent->tokenPath()},
                          directory.path());
    EXPECT_EQ(stranger.waitForExit(20s), std::optional<int>(0)) << stranger.standardError();
    EXPECT_EQ(json::parse(stranger.standardOutput()),
              failure(5, "permission_denied", "computer-use agent peer is not authorized"));
    EXPECT_TRUE(agent->process().isRunning()) << "the session stays unclaimed";
}

TEST_F(AgentEndToEnd, TrustsTheSidecarOfTheHostButNotOfItsGrandchild) {
    // Without an identity of its own the sidecar is trusted through its parent
    // (this test process, which carries the host's identity)...
    // ...but never through a grandparent. The grandchild goes first: the
    // trusted child's session ends the agent when it disconnects.
    const std::vector<std::string> unmarked = environmentWithout({"FLATPAK_ID", "GIO_LAUNCHED_DESKTOP_FILE"});
    // The trailing "true" keeps the shell alive as node's parent. Without it a shell may replace
    // itself with its last command, and node would then be a direct child of the test. The first
    // argument after the command text becomes $0, here the script.
    ChildProcess grandchild("/bin/sh", {"-c", "node \"$0\" --socket \"$1\" --token-file \"$2\" '{\"id\":12,\"method\":\"handshake\"}'; true",
                                        sidecarScript, agent->socketPath(), agent->tokenPath()},
                            directory.path(), unmarked);
    EXPECT_TRUE(grandchild.waitForExit(20s));
    // env replaces itself with node, so this node process is a direct child of the test process,
    // unlike the one above.
    ChildProcess child("/usr/bin/env", {"node", sidecarScript, "--socket", agent->socketPath(), "--token-file",
                                        agent->tokenPath(), "{\"id\":11,\"method\":\"handshake\"}"},
                       directory.path(), unmarked);
    EXPECT_TRUE(child.waitForExit(20s));
    const json trusted = json::parse(child.standardOutput());
    EXPECT_EQ(trusted["id"], 11);
    EXPECT_EQ(trusted["ok"], true) << child.standardOutput();
    EXPECT_EQ(json::parse(grandchild.standardOutput()),
              failure(12, "permission_denied", "computer-use agent peer is not authorized"));
    // The trusted sidecar claimed the session and closing it ended the agent.
    EXPECT_EQ(agent->process().waitForExit(5s), std::optional<int>(0));
}

// Each case prepares a path and starts an agent on it. A path that binds must give a socket
// private to its user; a refused one must give status 1, the exact message and an untouched path.
TEST(AgentSocketPath, BindsOnlyWhereItMaySafely) {
    struct Case {
        const char* name;
        // Runs before the agent starts and may leave a file or a socket behind for it to find.
        std::function<std::string(const TemporaryDirectory&)> prepare;  // returns the socket path
        std::string expectedError;  // empty: binds
    };
    // A path of exactly `length` bytes inside the directory.
    const auto pathOfLength = [](const TemporaryDirectory& directory, std::size_t length) {
        // The directory prefix has to be no longer than the wanted length, since the subtraction
        // is unsigned. With a prefix of 20 bytes and a length of 103, 83 letters are added.
        const std::string prefix = directory.path() + "/";
        return prefix + std::string(length - prefix.size(), 's');
    };
    const Case cases[] = {
        {"103 bytes", [&](const TemporaryDirectory& d) { return pathOfLength(d, 103); }, ""},
        {"104 bytes", [&](const TemporaryDirectory& d) { return pathOfLength(d, 104); },
         "failed to start computer-use socket: coded(\"invalid_argument\", \"computer-use socket path is too long\")"},
        {"103 bytes with multi-byte characters",
         [&](const TemporaryDirectory& d) { return pathOfLength(d, 101) + "\u00e9"; }, ""},
        {"104 bytes with multi-byte characters",
         [&](const TemporaryDirectory& d) { return pathOfLength(d, 102) + "\u00e9"; },
         "failed to start computer-use socket: coded(\"invalid_argument\", \"computer-use socket path is too long\")"},
        {"regular file", [](const TemporaryDirectory& d) { return d.write("occupied", "keep me"); },
         "failed to start computer-use socket: coded(\"invalid_argument\", \"refusing to replace non-socket file at computer-use socket path\")"},
        {"leftover socket",
         [](const TemporaryDirectory& d) {
             const std::string path = d.file("leftover.sock");
             // bind creates the socket file and close does not remove it, so the path stays
             // occupied with nobody listening. The agent reports the address as in use and does
             // not clear the file away.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address {};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
             ::close(fd);
             return path;
         },
         "failed to start computer-use socket: coded(\"accessibility_error\", \"failed to bind computer-use socket: Address already in use\")"},
        {"missing directory", [](const TemporaryDirectory& d) { return d.file("no/such/dir.sock"); },
         "failed to start computer-use socket: coded(\"accessibility_error\", \"failed to bind computer-use socket: No such file or directory\")"},
        {"empty path (never the abstract namespace)", [](const TemporaryDirectory&) { return std::string(); },
         "failed to start computer-use socket: coded(\"accessibility_error\", \"failed to bind computer-use socket: No such file or directory\")"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory directory;
        const std::string socketPath = c.prepare(directory);
        struct stat before {};
        // lstat looks at the path itself and does not follow a link. The result is false for the
        // missing directory and the empty path, and the same must hold after the run.
        const bool existed = ::lstat(socketPath.c_str(), &before) == 0;
        AgentProcess agent(directory, "token-abc", socketPath);
        if (c.expectedError.empty()) {
            ASSERT_TRUE(agent.waitForSocket()) << c.name << ": " << agent.process().standardError();
            struct stat info {};
            ASSERT_EQ(::lstat(socketPath.c_str(), &info), 0) << c.name;
            // The mask also covers the set-id and sticky bits, so the mode has to be exactly read
            // and write for the owner.
            EXPECT_EQ(info.st_mode & 07777, 0600u) << c.name;
            SocketClient client(socketPath);
            EXPECT_TRUE(client.send(requestLine(7, "terminate", "token-abc")));
            EXPECT_TRUE(client.readLine()) << c.name;
            EXPECT_EQ(agent.process().waitForExit(5s), std::optional<int>(0)) << c.name;
        } else {
            EXPECT_EQ(agent.process().waitForExit(5s), std::optional<int>(1)) << c.name;
            const std::string log = agent.process().standardError();
            // The added line feed makes sure that the message ends there, with no further text on
            // its line.
            EXPECT_NE(log.find(c.expectedError + "\n"), std::string::npos) << c.name << ": " << log;
            struct stat after {};
            EXPECT_EQ(::lstat(socketPath.c_str(), &after) == 0, existed) << c.name;
            if (existed) {
                EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": the path is left as it was";
                EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
                // Only the regular file has content to compare; a socket file cannot be opened for
                // reading.
                if (S_ISREG(before.st_mode)) EXPECT_EQ(readWholeFile(socketPath), "keep me") << c.name;
            }
        }
    }
}

TEST(AgentSignals, EndLikeTerminateAnsweringWhatWasAskedAndRemovingTheSocketFile) {
    // A signal ends its agent, so each round needs a fresh directory and process.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TemporaryDirectory directory;
        AgentProcess agent(directory);
        ASSERT_TRUE(agent.waitForSocket()) << agent.process().standardError();
        SocketClient owner(agent.socketPath());
        EXPECT_TRUE(owner.send(requestLine(1, "handshake", agent.token())));
        ASSERT_TRUE(owner.readLine()) << signal;
        // Asked just before the signal: still answered.
        EXPECT_TRUE(owner.send(requestLine(2, "listApps", agent.token())));
        ::kill(agent.process().pid(), signal);
        // Only the id is checked below, because the point is that the reply arrives, not what
        // listApps returns.
        const std::optional<std::string> reply = owner.readLine();
        ASSERT_TRUE(reply) << signal;
        EXPECT_EQ(json::parse(*reply)["id"], 2) << signal;
        EXPECT_EQ(agent.process().waitForExit(5s), std::optional<int>(0)) << signal;
        EXPECT_FALSE(std::filesystem::exists(agent.socketPath())) << signal;
        // The path is free for the next agent.
        AgentProcess next(directory, "token-2", agent.socketPath());
        // A socket file left by the first agent would make this bind fail, as in the leftover case
        // of the path test.
        EXPECT_TRUE(next.waitForSocket()) << next.process().standardError();
        ::kill(next.process().pid(), SIGTERM);
        EXPECT_EQ(next.process().waitForExit(5s), std::optional<int>(0));
    }
}

namespace {

// Kibibytes of a "VmRSS:" or "VmHWM:" line of /proc/PID/status.
long statusKib(pid_t pid, const std::string& field) {
    const std::string status = readWholeFile("/proc/" + std::to_string(pid) + "/status");
    // Gives -1 when the field is absent; the caller checks its baseline for that.
    const std::size_t at = status.find(field + ":");
    if (at == std::string::npos) return -1;
    // Skips the name and the colon. For "VmRSS:    5120 kB", stol passes over the blanks and stops
    // at the unit, giving 5120.
    return std::stol(status.substr(at + field.size() + 1));
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant instead of a conditional around the test keeps the test compiled in both builds and
// lets it be reported as skipped.
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif

TEST(AgentMemory, ALargeLineFromAStrangerCostsASmallMultipleOfItsSize) {
    // The sanitizers keep freed memory in quarantine and shadow every byte.
    if (sanitizedBuild) GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
    // Each line is just under the 16 MiB cap and made to cost the most per
    // byte if it were decoded into values (it once cost about 500 MiB). The
    // peak may grow by at most eight times the line: the JSON reader keeps a
    // copy of a long run of brackets and, for a line that turns out broken at
    // its very end, copies it into its error message. Afterwards the memory
    // goes back.
    const std::size_t lineBytes = 16 * 1024 * 1024 - 64;
    // Adds units while one more still fits together with the tail, so the result never exceeds
    // lineBytes. With a limit of 8, "[", "0," and "0]" give "[0,0,0]", 7 bytes: another unit would
    // make 9.
    const auto repeated = [&](std::string head, std::string_view unit, std::string_view tail) {
        head.reserve(lineBytes);
        while (head.size() + unit.size() + tail.size() <= lineBytes) head += unit;
        return head + std::string(tail);
    };
    const std::string head = R"({"id":1,"method":"handshake","params":{"a":[)";
    // The first line is an array and the other two are requests without a token, so none of them
    // can claim the session.
    const std::string lines[] = {
        repeated("[", "0,", "0]"),
        repeated(head, "{},", "{}]}}"),
        repeated(head, "{},", "{}]}})"),  // broken by its last byte
    };
    TemporaryDirectory directory;
    AgentProcess agent(directory);
    ASSERT_TRUE(agent.waitForSocket());
    const pid_t pid = agent.process().pid();
    // VmHWM is the highest resident size so far and does not fall by itself, so each later reading
    // covers all the lines sent up to then.
    const long baseline = statusKib(pid, "VmHWM");
    ASSERT_GT(baseline, 0);
    for (const std::string& line : lines) {
        // The last eight characters identify the line in a failure message without printing 16
        // MiB.
        const std::string shown = line.substr(line.size() - 8);
        SocketClient stranger(agent.socketPath());
        ASSERT_TRUE(stranger.send(line + "\n"));
        // Answered once the big line has been dealt with.
        stranger.send(requestLine(7, "handshake", "wrong"));
        std::optional<std::string> refusal;
        // Skips replies to the big line itself, such as a refusal with id 1. The loop stops at id
        // 7, or with an empty value if nothing arrives in time.
        while ((refusal = stranger.readLine(30s)) && json::parse(*refusal)["id"] != 7) {}
        ASSERT_TRUE(refusal) << shown;
        const long peakGrowth = statusKib(pid, "VmHWM") - baseline;
        // The figures are in KiB: 8 * 16 * 1024 is 131072 KiB, or 128 MiB.
        EXPECT_LT(peakGrowth, 8 * 16 * 1024) << shown << ": the peak grew by " << peakGrowth << " KiB";
        long kept = 0;
        // Memory may be given back a little after the reply, so this polls for up to 200 * 10 ms =
        // 2 s. The assignment in the condition leaves the latest reading in kept for the check
        // below.
        for (int i = 0; i < 200 && (kept = statusKib(pid, "VmRSS") - baseline) >= 8 * 1024; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_LT(kept, 8 * 1024) << shown << ": memory goes back after the line";
    }
    EXPECT_TRUE(agent.process().isRunning());
}
