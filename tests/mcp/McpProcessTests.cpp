/*
 * Runs the server executable as a child process and talks to it line by line over its standard
 * streams. One test follows a session from initialize to a normal exit at end of input; the other
 * sends an oversized line and measures the server's memory. Each reads the answers in the order in
 * which the requests were sent.
 */
#include "McpServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using namespace std::chrono_literals;
using quillonix::testing::McpServerProcess;

namespace {

// Ends with its own line feed, so it can be sent as it is or put in front of further lines.
const std::string initializeLine =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
    "\n";

} // namespace

TEST(McpServerProcess, EndOfInputEndsTheSessionAndStandardOutputCarriesOnlyResponses) {
    McpServerProcess server;
    ASSERT_TRUE(server.started());
    // A notification needs no answer; a line without its line feed at the very end still counts.
    ASSERT_TRUE(server.send(initializeLine + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
                            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_apps"}})" "\n" +
                            R"({"jsonrpc":"2.0","id":3,"method":"ping"})"));
    // Has to come before the reading loop: end of input makes the server exit, which closes its
    // output and ends the loop. Otherwise the last readLine would wait out its ten seconds.
    server.closeInput();
    std::vector<json> responses;
    while (const std::optional<std::string> line = server.readLine()) {
        const json message = json::parse(*line, nullptr, false);
        // A log line or any other stray text on standard output fails here.
        ASSERT_FALSE(message.is_discarded()) << *line;
        responses.push_back(message);
    }
    // Waiting for the exit first means that standard error is complete when it is read below.
    EXPECT_EQ(server.waitForExit(), 0);
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0]["id"], 1);
    EXPECT_EQ(responses[0]["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(responses[1]["id"], 2);
    EXPECT_NE(responses[1]["result"]["content"][0]["text"].get<std::string>().find("\"name\":\"Notes\""),
              std::string::npos);
    EXPECT_EQ(responses[2], json::parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
    // The desktop announcement goes to standard error.
    EXPECT_NE(server.standardError().find("desktop: built-in demo desktop"), std::string::npos)
        << server.standardError();
}

TEST(McpServerProcess, AHugeLineIsRefusedWithoutHoldingItAndTheSessionGoesOn) {
    McpServerProcess server;
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(initializeLine));
    // Reading the answer to initialize makes sure the server is up before its memory is measured.
    ASSERT_TRUE(server.readLine());
    const long before = server.statusKilobytes("VmRSS");

    // 96 MiB of one line, twelve times what the server keeps.
    const std::string block(std::size_t{1} << 20, 'x');
    ASSERT_TRUE(server.send("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\""));
    for (int i = 0; i < 96; ++i) ASSERT_TRUE(server.send(block));
    ASSERT_TRUE(server.send("\"}}\n" R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n"));

    // If no line arrives, "null" is parsed instead, so the comparison fails rather than parse
    // throwing. The refusal carries a null id although the line began with id 2.
    EXPECT_EQ(json::parse(server.readLine().value_or("null")),
              json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a message may be at most 8388608 bytes"}})"));
    EXPECT_EQ(json::parse(server.readLine().value_or("null")), json::parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
    // Taken while the server still runs, since its memory figures are gone after exit. VmHWM is
    // the highest resident size so far; a rise of 48 MiB is half of the line sent.
    const long peak = server.statusKilobytes("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 48 * 1024) << "kB before " << before << ", peak " << peak;

    server.closeInput();
    EXPECT_EQ(server.waitForExit(), 0);
}
