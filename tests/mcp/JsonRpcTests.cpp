/*
 * Checks how a line of JSON-RPC text becomes an answer and how an answer becomes bytes.
 * Table-driven tests pass lines to the demo server's handleLine and compare the optional JSON that
 * comes back; the rest call the reader and the writer directly, with nlohmann's own parse and dump
 * as the main yardstick. The expected envelopes come from two small helpers and the error texts
 * are compared in full, so a reworded message on the server side has to be changed here too.
 */
#include "DemoProvider.h"

#include "mcp/JsonRpcMessages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <variant>

using nlohmann::json;
using quillonix::testing::DemoProvider;

namespace {

// Pairs whose first element is a string make nlohmann build objects here rather than arrays. An id
// of nullptr becomes a JSON null, the answer expected when no usable id was read.
json error(const json& id, int code, const std::string& message) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// An empty result has to be passed as json::object(), since a null value would be written as
// "result":null and not match the {} that ping answers.
json result(const json& id, const json& value) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", value}};
}

// The message object and its params add two levels to the arrays: a depth of 126 gives 128 levels
// in all, the deepest accepted, and 127 gives 129. The brackets are balanced, so the text stays
// valid JSON and only its depth can be the reason for a refusal.
std::string nested(std::size_t depth) {
    return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
}

// One row of the table: `name` labels a failure, and `line` is a std::string so that it can carry
// a zero byte in its middle.
struct Case {
    std::string name;
    std::string line;
    std::optional<json> response;  // nothing: no response at all
};

} // namespace

// Covers both outcomes of handleLine, an answer or none. Notifications, responses and blank lines
// get none, even for an unknown method, but a message whose method is not a string is answered
// with an error although it has no id.
TEST(McpJsonRpc, AnswersEveryMessageAsTheProtocolSays) {
    const std::string parseError = "Parse error: the line is not valid JSON";
    const std::string badId = "Invalid Request: \"id\" must be a string or an integer";
    const std::string badVersion = "Invalid Request: \"jsonrpc\" must be \"2.0\"";
    // The expected id follows one rule: it is echoed once it has been read and is a string or an
    // integer, otherwise it is null. So version 1.0 with id "a" answers "a", while the messages
    // nested too deep answer null although their text holds id 1. The id -9007199254740993 is
    // -(2^53 + 1), which a double would round to -9007199254740992, so it must stay an integer
    // throughout.
    const Case cases[] = {
        {"not JSON", "hello", error(nullptr, -32700, parseError)},
        {"cut short", R"({"jsonrpc":"2.0","id":1,"method":"ping")", error(nullptr, -32700, parseError)},
        {"zero byte after the object", std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + '\0' + "x",
         error(nullptr, -32700, parseError)},
        {"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}", error(nullptr, -32700, parseError)},
        {"empty batch", "[]", error(nullptr, -32600, "Invalid Request: batches are not supported")},
        {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         error(nullptr, -32600, "Invalid Request: batches are not supported")},
        {"a string", R"("ping")", error(nullptr, -32600, "Invalid Request: a message must be a JSON object")},
        {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", error(nullptr, -32600, badId)},
        {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", error(nullptr, -32600, badId)},
        {"object id", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", error(nullptr, -32600, badId)},
        {"no jsonrpc member", R"({"id":3,"method":"ping"})", error(3, -32600, badVersion)},
        {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":"a","method":"ping"})", error("a", -32600, badVersion)},
        {"no method", R"({"jsonrpc":"2.0","id":4})", error(4, -32600, "Invalid Request: \"method\" is missing")},
        {"numeric method", R"({"jsonrpc":"2.0","id":5,"method":7})",
         error(5, -32600, "Invalid Request: \"method\" must be a string")},
        {"numeric method without id", R"({"jsonrpc":"2.0","method":7})",
         error(nullptr, -32600, "Invalid Request: \"method\" must be a string")},
        {"text params", R"({"jsonrpc":"2.0","id":6,"method":"ping","params":"x"})",
         error(6, -32600, "Invalid Request: \"params\" must be an object or an array")},
        {"too deep", nested(200), error(nullptr, -32600, "Invalid Request: nested deeper than 128 levels")},
        {"128 levels: the message, its params and 126 arrays", nested(126), result(1, json::object())},
        {"129 levels", nested(127), error(nullptr, -32600, "Invalid Request: nested deeper than 128 levels")},
        {"trailing garbage", R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
         error(nullptr, -32700, "Parse error: the line is not valid JSON")},
        {"a zero byte after the message", std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + '\0' + "x",
         error(nullptr, -32700, "Parse error: the line is not valid JSON")},
        {"unknown method", R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
         error(7, -32601, "Method not found: resources/list")},
        {"method names are exact", R"({"jsonrpc":"2.0","id":8,"method":"Ping"})",
         error(8, -32601, "Method not found: Ping")},
        {"positional params", R"({"jsonrpc":"2.0","id":9,"method":"tools/list","params":[1]})",
         error(9, -32602, "Invalid params: \"params\" must be an object")},
        {"initialize without a version", R"({"jsonrpc":"2.0","id":10,"method":"initialize","params":{}})",
         error(10, -32602, "Invalid params: initialize needs \"protocolVersion\" as a string")},
        {"initialize without params", R"({"jsonrpc":"2.0","id":10,"method":"initialize"})",
         error(10, -32602, "Invalid params: initialize needs \"protocolVersion\" as a string")},
        {"tools/call without params", R"({"jsonrpc":"2.0","id":11,"method":"tools/call"})",
         error(11, -32602, "Invalid params: tools/call needs \"name\" as a string")},
        {"tools/call with a numeric name", R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":3}})",
         error(12, -32602, "Invalid params: tools/call needs \"name\" as a string")},
        {"unknown tool", R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"getAppState"}})",
         error(13, -32602, "Unknown tool: getAppState")},
        {"arguments not an object",
         R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"list_apps","arguments":[]}})",
         error(14, -32602, "Invalid params: \"arguments\" must be an object")},
        {"ping", R"({"jsonrpc":"2.0","id":"p-1","method":"ping"})", result("p-1", json::object())},
        {"id beyond 53 bits", R"({"jsonrpc":"2.0","id":-9007199254740993,"method":"ping"})",
         result(-9007199254740993LL, json::object())},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"unknown notification", R"({"jsonrpc":"2.0","method":"no/such","params":{}})", std::nullopt},
        {"a response to us", R"({"jsonrpc":"2.0","id":15,"result":{}})", std::nullopt},
        {"blank line", "  \r", std::nullopt},
    };
    // All rows go through the same server, so a refused line must leave it able to answer the
    // next. No row initializes successfully, which means ping is expected to work before
    // initialize.
    DemoProvider demo;
    for (const Case& c : cases) {
        // Two empty optionals compare equal, so this one check covers the silent rows as well.
        // JSON objects compare by content, not by the order of their members.
        const std::optional<json> answer = demo.server.handleLine(c.line);
        EXPECT_EQ(answer, c.response) << c.name;
        if (answer) {
            // A line feed ends a message on the standard streams, so one inside the serialized
            // text would split it in two.
            EXPECT_EQ(quillonix::mcp::serializeMessage(*answer).find('\n'), std::string::npos) << c.name;
        }
    }
}

// The reader builds values itself (to bound their nesting without rescans);
// what it builds is what the library's own parser makes of the same text.
TEST(McpJsonRpc, ReadsEveryKindOfValueAsTheLibraryDoes) {
    const std::string params =
        R"({"s":"caf\u00e9 \ud83d\ude00 \"q\"","i":-42,"u":18446744073709551615,"f":2.5e-3,"t":true,"n":null,)"
        R"("a":[[],{},[{"k":[1,{"x":"y"}]}],""],"dup":1,"dup":2,"o":{"":{"deep":[null,false]}}})";
    const quillonix::mcp::IncomingMessage message =
        quillonix::mcp::classifyMessage(R"({"jsonrpc":"2.0","id":"r","method":"m","params":)" + params + "}");
    // The result is a variant; get_if yields null if the text was classified as anything but a
    // request, and the ASSERT then stops the test before the pointer is used.
    const auto* request = std::get_if<quillonix::mcp::IncomingRequest>(&message);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->params, json::parse(params));
    EXPECT_EQ(request->params["dup"], 2) << "a repeated member: the last one wins";
    // The comparison above can't tell: nlohmann converts between number types before comparing, so
    // 2^64 - 1 also equals its rounded double, and even a signed -1. Only the type check shows
    // that the value was kept exactly.
    EXPECT_TRUE(request->params["u"].is_number_unsigned());
}

// A revision the server knows is echoed back; an unknown or empty one is answered with 2025-11-25
// instead of an error, leaving the client to decide whether to go on.
TEST(McpJsonRpc, InitializeAgreesOnAProtocolRevision) {
    const std::pair<std::string, std::string> cases[] = {
        {"2025-11-25", "2025-11-25"},
        {"2025-06-18", "2025-06-18"},
        {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"},
        {"2099-01-01", "2025-11-25"},
        {"", "2025-11-25"},
    };
    for (const auto& [asked, agreed] : cases) {
        // A new server for each row, so that the revision checked at the end can't be left over
        // from the row before.
        DemoProvider demo;
        const json request = {{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "initialize"},
                              {"params", {{"protocolVersion", asked}, {"capabilities", json::object()},
                                          {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}};
        const std::optional<json> answer = demo.server.handleLine(request.dump());
        ASSERT_TRUE(answer) << asked;
        const json& initialized = (*answer)["result"];
        EXPECT_EQ(initialized["protocolVersion"], agreed) << asked;
        EXPECT_EQ(initialized["capabilities"], json::parse(R"({"tools":{"listChanged":false}})")) << asked;
        EXPECT_EQ(initialized["serverInfo"]["name"], "quillonix-computer-use-mcp");
        EXPECT_EQ(initialized["serverInfo"]["version"], "1.0.0");
        // The agreed revision must also be kept by the server, not just written into the answer.
        EXPECT_EQ(demo.server.protocolVersion(), agreed);
    }
}

// The byte 0xFF never occurs in UTF-8 and becomes U+FFFD, the bytes EF BF BD, while its neighbours
// stay. The literals are split before "b" because b is a hex digit and would otherwise be read as
// part of the \x escape.
TEST(McpJsonRpc, InvalidUtf8FromTheDesktopIsReplacedNotDropped) {
    const json message = {{"text", std::string("a\xff") + "b"}};
    EXPECT_EQ(quillonix::mcp::serializeMessage(message), "{\"text\":\"a\xEF\xBF\xBD" "b\"}");
}

// The writer copies long texts that need no escaping (a screenshot's Base64)
// into the message as they are and hands everything else to the library;
// whatever a message holds, the bytes must be the library's own dump with
// invalid UTF-8 replaced, appended after what the buffer already holds.
TEST(McpJsonRpc, MessagesAreWrittenByteForByteAsTheLibraryWritesThem) {
    // Repeats a 15-character pattern up to exactly `size` characters: 255 is 17 whole rounds, and
    // 256 adds one more "i". None of its characters needs escaping in JSON, so the length alone
    // separates those two rows.
    const auto base64 = [](std::size_t size) {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i) text += "iVBORw0KGgo+/9z"[i % 15];
        return text;
    };
    const std::string screenshot = base64(1 << 20) + "==";
    const auto image = [](const std::string& data) {
        return json{{"type", "image"}, {"data", data}, {"mimeType", "image/png"}};
    };
    const auto text = [](const std::string& body) { return json{{"type", "text"}, {"text", body}}; };
    // Goes into the message as dumped text, so each of its quotes has to be escaped again when the
    // whole message is written.
    const json facts = {{"snapshot", {{"app", {{"name", "Notes"}, {"pid", 4242}}}, {"elementCount", 17}}},
                        {"screenshot", {{"width", 1900}, {"height", 1040}, {"scale", 1.0}}}};
    // Mixes what a short text can need: quotes, a backslash, a line feed, a tab, the control bytes
    // 0x01 and 0x1F, and characters of two, three and four UTF-8 bytes.
    const std::string tree = "App=com.example.notes (pid 4242)\nWindow \"Caf\xC3\xA9 \\ \"Notes\"/1\"\n"
                             "\t1 text \"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\tend\x01\x1F\x7F\"";
    const auto toolResult = [&](const std::string& data, const std::string& treeText) {
        return result(7, {{"content", json::array({text(treeText), text(facts.dump()), image(data)})},
                          {"isError", false}});
    };
    // Hides the file's other Case inside this test; here the input is a JSON value and the
    // expected bytes are computed from it.
    struct Case {
        const char* name;
        json message;
    };
    const Case cases[] = {
        {"a tools/call result with the tree, its facts and the screenshot", toolResult(screenshot, tree)},
        {"an image of 255 characters, written by the library", toolResult(base64(255), tree)},
        {"an image of 256 characters, copied in", toolResult(base64(256), tree)},
        {"an empty image", toolResult("", tree)},
        {"long texts that must be escaped",
         result("s-1", json::array({screenshot + "\"", "\\" + screenshot, screenshot + "\n", screenshot + "\x7F",
                                    "/" + screenshot + "\xC3\xA9", std::string(300, '\x01')}))},
        {"errors", json::array({error(nullptr, -32700, "Parse error: the line is not valid JSON"),
                                error("abc", -32602, "Unknown tool: \xE2\x80\x9Cget\xE2\x80\x9D"),
                                error(std::numeric_limits<std::int64_t>::min(), -32601, "Method not found: x")})},
        {"a notification", json{{"jsonrpc", "2.0"}, {"method", "notifications/message"},
                                {"params", {{"level", "info"}, {"data", {{"n", 18446744073709551615ull},
                                                                           {"f", -0.0}, {"g", 1e300}, {"h", 0.1},
                                                                           {"t", true}, {"z", nullptr}}}}}}},
        {"empty and nested containers",
         result(1, {{"a", json::array({json::object(), json::array(), json::array({json::array({screenshot})})})},
                    {"", json::object()}})},
        {"invalid UTF-8 in a short text", toolResult(screenshot, "bad \xFF\xFE byte in a window title")},
        {"invalid UTF-8 in a long text", toolResult(screenshot + "\xFF", tree)},
        {"a sequence cut short at the end of a text", result(2, {{"text", "caf\xC3"}, {"data", screenshot}})},
        {"invalid UTF-8 in a member's name", result(3, {{std::string(300, 'k') + "\xE2\x82", screenshot}})},
    };
    // Starts out long, so that appending works on a string whose memory held other text; none of
    // it may show up in the result.
    std::string reused = "stale bytes of an earlier, longer message " + std::string(5000, 'x');
    for (const Case& c : cases) {
        // An indent of -1 gives the compact form on one line, and `false` leaves non-ASCII
        // characters unescaped. The replace handler is needed because the default one throws on
        // invalid UTF-8.
        const std::string expected = c.message.dump(-1, ' ', false, json::error_handler_t::replace);
        EXPECT_EQ(quillonix::mcp::serializeMessage(c.message), expected) << c.name;
        // The start of a server-sent event, put in before the message is appended: the writer must
        // neither clear nor change what the buffer already holds.
        reused.assign("event: message\ndata: ");
        quillonix::mcp::appendMessage(c.message, reused);
        EXPECT_EQ(reused, "event: message\ndata: " + expected) << c.name;
    }
}
