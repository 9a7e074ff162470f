#include "mcp/HttpOptions.h"
#include "mcp/HttpRequestRules.h"
#include "mcp/HttpSessionGate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quillonix::mcp;

namespace {

McpRunMode parse(const std::vector<std::string>& arguments) { return parseMcpCommandLine(arguments); }

std::string failure(const McpRunMode& mode) {
    const auto* refused = std::get_if<McpUsageFailure>(&mode);
    return refused ? refused->message : "";
}

TEST(McpHttpCommandLine, ListenAddressesAndTheTokenFile) {
    EXPECT_EQ(parse({}), McpRunMode(ServeStdio{}));
    EXPECT_EQ(parse({"--http", "127.0.0.1:8765", "--token-file", "/run/t"}),
              McpRunMode(ServeHttp{"127.0.0.1", 8765, "/run/t", defaultSessionIdleTimeout}));
    EXPECT_EQ(parse({"--token-file", "/t", "--http", "[::1]:0", "--session-idle-seconds", "30"}),
              McpRunMode(ServeHttp{"::1", 0, "/t", std::chrono::seconds(30)}));
    EXPECT_EQ(parse({"--http", "0.0.0.0:80", "--token-file", "/t"}), McpRunMode(ServeHttp{"0.0.0.0", 80, "/t"}));

    EXPECT_NE(failure(parse({"--http", "0.0.0.0:8765"})).find("non-loopback address requires --token-file"),
              std::string::npos);
    // Loopback is no excuse: any local user reaches a TCP port.
    EXPECT_NE(failure(parse({"--http", "127.0.0.1:8765"})).find("requires --token-file"), std::string::npos);
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"--http"},
             {"--http", "8765", "--token-file", "/t"},
             {"--http", ":8765", "--token-file", "/t"},
             {"--http", "::1:8765", "--token-file", "/t"},
             {"--http", "127.0.0.1:65536", "--token-file", "/t"},
             {"--http", "127.0.0.1:-1", "--token-file", "/t"},
             {"--http", "127.0.0.1:80x", "--token-file", "/t"},
             {"--http", "127.0.0.1:80", "--token-file", ""},
             {"--http", "127.0.0.1:80", "--token-file", "/t", "--session-idle-seconds", "0"},
             {"--token-file", "/t"},
             {"--verbose"},
         }) {
        EXPECT_NE(failure(parse(wrong)), "") << wrong.back();
    }
}

TEST(McpHttpCommandLine, LoopbackHosts) {
    for (const char* host : {"localhost", "127.0.0.1", "127.8.9.10", "::1"}) EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "localhost.evil.com", "127.0.0.1.nip.io"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

class TokenFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qxtoken.XXXXXX";
        const int fd = ::mkstemp(pattern);
        path_ = pattern;
        ASSERT_EQ(::write(fd, " tok\xC3\xA9n\n", 8), 8);
        ::close(fd);
    }
    void TearDown() override { ::unlink(path_.c_str()); }
    std::string path_;
};

TEST_F(TokenFile, OnlyAnOwnerOnlyRegularFileIsRead) {
    ::chmod(path_.c_str(), 0600);
    auto read = readHttpTokenFile(path_);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<McpUsageFailure>(read).message;
    EXPECT_EQ(std::get<std::string>(read), "tok\xC3\xA9n");
    for (mode_t mode : {0640, 0604, 0660}) {
        ::chmod(path_.c_str(), mode);
        read = readHttpTokenFile(path_);
        ASSERT_TRUE(std::holds_alternative<McpUsageFailure>(read)) << mode;
        EXPECT_NE(std::get<McpUsageFailure>(read).message.find("chmod 600"), std::string::npos);
    }
    EXPECT_TRUE(std::holds_alternative<McpUsageFailure>(readHttpTokenFile("/tmp")));
    EXPECT_TRUE(std::holds_alternative<McpUsageFailure>(readHttpTokenFile("/nonexistent/token")));
    ::chmod(path_.c_str(), 0600);
    ::truncate(path_.c_str(), 0);
    EXPECT_TRUE(std::holds_alternative<McpUsageFailure>(readHttpTokenFile(path_)));
}

TEST(McpHttpOrigin, OnlyTheServersOwnHostAndPort) {
    const OwnAddress loopback{"127.0.0.1", 8765, "127.0.0.1"};
    const OwnAddress everywhere{"0.0.0.0", 8765, "10.1.2.3"};
    const OwnAddress named{"desk-7.internal", 8765, "10.1.2.3"};
    struct Case {
        const char* origin;
        const OwnAddress& own;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8765", loopback, true},
        {"http://localhost:8765", loopback, true},
        {"http://[::1]:8765", loopback, true},
        {"HTTP://LOCALHOST:8765", loopback, true},
        {"http://localhost:8766", loopback, false},
        {"http://localhost", loopback, false},
        {"http://evil.example:8765", loopback, false},  // a rebound name
        {"null", loopback, false},
        {"", loopback, false},
        {"file://", loopback, false},
        {"http://localhost:8765/path", loopback, false},
        {"http://user@localhost:8765", loopback, false},
        {"http://localhost:", loopback, false},
        {"http://10.1.2.3:8765", everywhere, true},
        {"http://localhost:8765", everywhere, true},
        {"http://0.0.0.0:8765", everywhere, false},
        {"http://10.9.9.9:8765", everywhere, false},
        {"http://desk-7.internal:8765", named, true},
        {"http://10.1.2.3:8765", named, true},
        {"http://localhost:8765", named, false},
        {"https://desk-7.internal:8765", named, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isOwnOrigin(c.origin, c.own), c.accepted) << c.origin;
}

TEST(McpHttpHeaders, BearerTokensAndReplyFormats) {
    EXPECT_EQ(bearerToken("Bearer abc"), "abc");
    EXPECT_EQ(bearerToken("bearer   abc "), "abc");
    EXPECT_EQ(bearerToken("Basic abc"), std::nullopt);
    EXPECT_EQ(bearerToken("Bearer "), std::nullopt);
    EXPECT_EQ(bearerToken("Bearerabc"), std::nullopt);
    EXPECT_EQ(bearerToken(""), std::nullopt);

    EXPECT_EQ(chooseReplyFormat("application/json, text/event-stream"), ReplyFormat::json);
    EXPECT_EQ(chooseReplyFormat("text/event-stream"), ReplyFormat::eventStream);
    EXPECT_EQ(chooseReplyFormat("application/json;q=0, text/event-stream"), ReplyFormat::eventStream);
    EXPECT_EQ(chooseReplyFormat("*/*"), ReplyFormat::json);
    EXPECT_EQ(chooseReplyFormat(""), ReplyFormat::json);
    EXPECT_EQ(chooseReplyFormat("text/html"), std::nullopt);
}

TEST(McpHttpSessionGate, OneSessionUntilItEndsOrIdlesOut) {
    using namespace std::chrono_literals;
    const auto start = HttpSessionGate::Clock::time_point{} + 1000s;
    HttpSessionGate gate(300s);
    ASSERT_TRUE(gate.open("a", start));
    gate.requestEnded("a", start);
    EXPECT_FALSE(gate.open("b", start + 10s));
    EXPECT_EQ(gate.use("b", start + 10s), HttpSessionGate::Lookup::unknown);
    // Every request of the session puts its end further off.
    EXPECT_EQ(gate.use("a", start + 200s), HttpSessionGate::Lookup::current);
    gate.requestEnded("a", start + 200s);
    EXPECT_FALSE(gate.open("b", start + 499s));
    ASSERT_TRUE(gate.open("b", start + 500s));
    gate.requestEnded("b", start + 500s);
    EXPECT_EQ(gate.use("a", start + 501s), HttpSessionGate::Lookup::unknown);

    // A request still being served holds the session open past the bound.
    EXPECT_EQ(gate.use("b", start + 600s), HttpSessionGate::Lookup::current);
    EXPECT_FALSE(gate.open("c", start + 2000s));
    gate.requestEnded("b", start + 2000s);
    EXPECT_FALSE(gate.close("c", start + 2001s));
    EXPECT_TRUE(gate.close("b", start + 2001s));
    EXPECT_EQ(gate.use("b", start + 2001s), HttpSessionGate::Lookup::unknown);
    EXPECT_TRUE(gate.open("c", start + 2001s));
}

} // namespace
