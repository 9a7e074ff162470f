/*
 * Sends JSON-RPC requests to an in-process MCP server and checks the exact answers a client would
 * see. Most tests build a fresh demo provider and go through one helper, which wraps a tool name
 * and arguments into a request line and hands back the result object. That result holds an isError
 * flag and a list of content blocks: tree text first, then a JSON document of facts stored as
 * text, then an image when a screenshot was taken. State lives in the provider, so the order of
 * calls within a test matters: an earlier observation decides what later answers are compared
 * with.
 */
#include "DemoProvider.h"

#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"
#include "QuillonixComputerUseMacOSCore/TreeTextChangesText.h"
#include "mcp/ToolCatalog.h"
#include "protocol/ProviderError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

using nlohmann::json;
using quillonix::testing::DemoProvider;

namespace {

// Returns the result member of the answer. A missing answer or a protocol-level error is recorded
// as a test failure and gives an empty object, because a function that returns a value cannot use
// the ASSERT macros. A tool error still has a result, so it passes through here and the caller
// checks isError.
json call(DemoProvider& demo, const std::string& tool, const json& arguments) {
    const json request = {{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    // A compact dump escapes line breaks inside strings, so the request stays on one line whatever
    // text the arguments hold.
    const std::optional<json> answer = demo.server.handleLine(request.dump());
    if (!answer || !answer->contains("result")) {
        ADD_FAILURE() << tool << ": " << (answer ? answer->dump() : "no answer");
        return json::object();
    }
    return (*answer)["result"];
}

// Collects six bits per character and emits a byte whenever eight are waiting. For "iVBO" the
// values are 34, 21, 1 and 14: after "iV" there are 12 bits, the top eight give 0x89 and four stay
// behind, and the next two characters complete 0x50 and 0x4E. Padding ends the input, and a
// character outside the alphabet gives an empty string.
std::string decodeBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) return "";
        // Bytes already emitted are not cleared from the buffer. They move up and drop off the top
        // of the unsigned value, and the 0xFF mask below hides those still there; at most 12 bits
        // are waiting at a time.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

} // namespace

// Ties three lists together: what tools/list reports, what findTool knows, and what the provider
// can handle. The size check combined with the lookup of each name catches an added tool as well
// as a missing one, so a new tool needs an entry in this table.
TEST(McpTools, OneToolPerProviderMethodEachWithASchemaAndAnnotations) {
    const std::map<std::string, std::string> expected = {
        {"list_apps", "listApps"},       {"list_windows", "listWindows"},
        {"get_app_state", "getAppState"}, {"click", "click"},
        {"perform_secondary_action", "performSecondaryAction"},
        {"set_value", "setValue"},       {"type_text", "typeText"},
        {"press_key", "pressKey"},       {"hotkey", "hotkey"},
        {"paste_text", "pasteText"},     {"scroll", "scroll"},
        {"drag", "drag"},
        {"wait", "wait"},
        // Added to the original methods.
        {"launch_app", "launchApp"},     {"open", "open"},
        {"screenshot", "screenshot"},    {"find_elements", "findElements"},
        {"move_mouse", "moveMouse"},     {"mouse_down", "mouseDown"},
        {"mouse_up", "mouseUp"},         {"key_down", "keyDown"},
        {"key_up", "keyUp"},
    };
    DemoProvider demo;
    const std::optional<json> listed =
        demo.server.handleLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})");
    ASSERT_TRUE(listed);
    const json& tools = (*listed)["result"]["tools"];
    ASSERT_EQ(tools.size(), expected.size());
    for (const json& tool : tools) {
        const std::string name = tool["name"];
        // Has to stop the test here, since the at() call below throws for a name that is not in
        // the map.
        ASSERT_TRUE(expected.count(name)) << name;
        const quillonix::mcp::ToolDefinition* definition = quillonix::mcp::findTool(name);
        ASSERT_NE(definition, nullptr) << name;
        EXPECT_EQ(definition->providerMethod, expected.at(name));
        // The provider knows the method: whatever it says, it is not "unknown method".
        try {
            // Called without arguments, so methods that need some are expected to throw. A normal
            // return passes too; what counts is that the method name was recognised. An exception
            // of another type is not caught and fails the test.
            demo.provider.handle(definition->providerMethod, {});
        } catch (const quillonix::ProviderError& error) {
            EXPECT_EQ(error.message().find("unknown method"), std::string::npos) << name;
        }

        EXPECT_FALSE(tool["description"].get<std::string>().empty()) << name;
        const json& schema = tool["inputSchema"];
        EXPECT_EQ(schema["type"], "object") << name;
        for (const auto& [property, rule] : schema["properties"].items()) {
            EXPECT_TRUE(rule.contains("type")) << name << "." << property;
            EXPECT_FALSE(rule.value("description", "").empty()) << name << "." << property;
        }
        // A schema may leave out its required list, which then counts as empty. A name that is
        // listed must also be a declared property, or a client could not tell how to fill it.
        for (const json& required : schema.value("required", json::array())) {
            EXPECT_TRUE(schema["properties"].contains(required)) << name << " requires " << required;
        }
        // Waiting and taking a screenshot count as read-only, while launching an app or moving the
        // mouse does not. A new tool that only reads must be added here, because the hint is
        // compared for both values.
        const bool readOnly = name == "list_apps" || name == "list_windows" || name == "get_app_state" ||
                              name == "wait" || name == "screenshot" || name == "find_elements";
        EXPECT_EQ(tool["annotations"]["readOnlyHint"], readOnly) << name;
    }
}

// Fixes the order of the content blocks and checks that the bulky parts travel once: the tree text
// is in the first block and the image data in the third, so the facts in between must hold
// neither.
TEST(McpTools, AnObservationIsTreeTextFactsAndAPngImage) {
    DemoProvider demo;
    const json observed = call(demo, "get_app_state", {{"app", "Notes"}});
    EXPECT_EQ(observed["isError"], false);
    const json& content = observed["content"];
    ASSERT_EQ(content.size(), 3u) << content.dump().substr(0, 400);

    EXPECT_EQ(content[0]["type"], "text");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; the process id after it is left open.
    EXPECT_EQ(content[0]["text"].get<std::string>().rfind("App=com.example.notes (pid ", 0), 0u);

    EXPECT_EQ(content[1]["type"], "text");
    // The facts are JSON serialised into a text block, so they need a second parse after the
    // response itself.
    const json facts = json::parse(content[1]["text"].get<std::string>());
    EXPECT_FALSE(facts["snapshot"].contains("treeText"));
    EXPECT_EQ(facts["snapshot"]["app"]["name"], "Notes");
    EXPECT_EQ(facts["screenshotStatus"]["state"], "captured");
    EXPECT_FALSE(facts["screenshot"].contains("data"));
    EXPECT_GT(facts["screenshot"]["width"].get<int>(), 0);

    EXPECT_EQ(content[2]["type"], "image");
    EXPECT_EQ(content[2]["mimeType"], "image/png");
    // Compares the eight signature bytes that open a PNG file. Text that does not decode gives an
    // empty string, which fails the comparison instead of throwing.
    EXPECT_EQ(decodeBase64(content[2]["data"]).substr(0, 8), "\x89PNG\r\n\x1a\n");

    const json quiet = call(demo, "get_app_state", {{"app", "Notes"}, {"noScreenshot", true}});
    ASSERT_EQ(quiet["content"].size(), 2u);
    // Passes for an explicit null and for an absent key alike, since indexing a non-const JSON
    // object adds a missing key as null.
    EXPECT_EQ(json::parse(quiet["content"][1]["text"].get<std::string>())["screenshot"], nullptr);
}

// A screenshot's Base64 is over a megabyte for a large window: it travels
// from the provider's answer into the response by moves alone, for an
// observation and for a screenshot on its own.
TEST(McpTools, TheScreenshotReachesTheResponseWithoutACopy) {
    // At 1,048,576 characters the text is on the heap, far beyond any small-string storage, so
    // moving it keeps its address while a copy would get a new one.
    const std::string base64(std::size_t{1} << 20, 'A');
    const json observation = {{"snapshot", {{"treeText", "App=x (pid 1)"}}},
                              {"screenshot", {{"data", base64}, {"width", 10}, {"height", 10}}}};
    const json screenshotOnly = {{"screenshot", {{"data", base64}, {"width", 10}, {"height", 10}}}};
    for (const json& answer : {observation, screenshotOnly}) {
        const char* provided = nullptr;
        quillonix::mcp::McpServer server([&](const std::string&, const quillonix::JSONObject&) {
            // Each call works on its own copy of the answer and notes the address of the text in
            // that copy, which is the one handed to the server. Reading it by reference matters,
            // as fetching it by value would give the address of a temporary.
            json result = answer;
            provided = result["screenshot"]["data"].get_ref<const std::string&>().data();
            return result;
        });
        const std::optional<json> response = server.handleLine(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"x"}}})");
        ASSERT_TRUE(response);
        // The image is the last block in both shapes of answer. The response is read directly here
        // because the call helper copies the result and so would change the address.
        const json& image = (*response)["result"]["content"].back();
        ASSERT_EQ(image["type"], "image") << response->dump().substr(0, 300);
        EXPECT_EQ(image["data"].get_ref<const std::string&>().data(), provided);
    }
}

// The observation comes first, so the typing is answered against a known state. The typed text has
// to show up in the first block and the record of the action in the facts.
TEST(McpTools, AnActionAnswersWithItsRecordAndTheNewState) {
    DemoProvider demo;
    call(demo, "get_app_state", {{"app", "Notes"}, {"noScreenshot", true}});
    const json typed = call(demo, "type_text", {{"app", "Notes"}, {"text", " Butter"}, {"noScreenshot", true}});
    ASSERT_EQ(typed["isError"], false) << typed.dump();
    const json facts = json::parse(typed["content"][1]["text"].get<std::string>());
    EXPECT_EQ(facts["action"]["path"], "accessibility");
    EXPECT_EQ(facts["action"]["verification"]["state"], "verified");
    EXPECT_NE(typed["content"][0]["text"].get<std::string>().find(" Butter"), std::string::npos);
}

// A model gets what changed after the first observation, and the whole tree
// when it asks; the changes' text rebuilds the tree the socket would send.
TEST(McpTools, AfterTheFirstObservationAnswersCarryWhatChangedUnlessTheWholeTreeIsAsked) {
    DemoProvider demo;
    const json first = call(demo, "get_app_state", {{"app", "Notes"}, {"noScreenshot", true}});
    const std::string firstTree = first["content"][0]["text"];
    ASSERT_EQ(firstTree.rfind("App=", 0), 0u);
    const json clicked = call(demo, "click", {{"app", "Notes"}, {"elementIndex", 65}, {"noScreenshot", true}});
    const std::string changes = clicked["content"][0]["text"];
    EXPECT_NE(changes.find("1 change since snapshot "), std::string::npos) << changes;
    EXPECT_NE(changes.find("\n@@ line 69: changed\n-\t65 check box Pinned, Value: 0\n+\t65 check box Pinned, Value: 1"),
              std::string::npos)
        << changes;
    // The changes must take less than a fifth of the full tree, so 300 characters of changes need
    // a tree of more than 1500.
    EXPECT_LT(changes.size() * 5, firstTree.size());
    const json facts = json::parse(clicked["content"][1]["text"].get<std::string>());
    EXPECT_EQ(facts["snapshot"]["treeChanges"]["basedOn"],
              json::parse(first["content"][1]["text"].get<std::string>())["snapshot"]["id"]);
    EXPECT_FALSE(facts["snapshot"]["treeChanges"].contains("changes"));

    // Cuts the change blocks out from between the heading and the trailer, which starts at the
    // first blank line. With the first block found at 40 and the blank line at 130, the cut takes
    // 89 characters from 41, so it begins with "@@" and has no line break at its end.
    const std::size_t blocks = changes.find("\n@@ ");
    const std::size_t trailer = changes.find("\n\n");
    const auto parsed =
        quillonix::core::TreeTextChangesText::parse(changes.substr(blocks + 1, trailer - blocks - 1));
    ASSERT_TRUE(parsed.has_value());
    const json whole = call(demo, "get_app_state", {{"app", "Notes"}, {"noScreenshot", true}, {"fullTree", true}});
    // Applying the changes to the first tree must give the full tree exactly. This holds as long
    // as nothing changes between the click and the last observation.
    EXPECT_EQ(quillonix::core::TreeTextChanges::apply(firstTree, *parsed), whole["content"][0]["text"]);
}

TEST(McpTools, WaitAnswersWhetherItsConditionWasMetWithinItsBound) {
    DemoProvider demo;
    call(demo, "get_app_state", {{"app", "Notes"}, {"noScreenshot", true}});
    ASSERT_EQ(call(demo, "click", {{"app", "Notes"}, {"elementIndex", 68}, {"noScreenshot", true}})["isError"], false);
    // Adds the app and the screenshot setting to a condition and returns the wait record from the
    // facts. A condition that is not met in time is still a successful call, with met set to
    // false, so isError must be false either way.
    const auto waited = [&](const json& condition) {
        json arguments = condition;
        arguments["app"] = "Notes";
        arguments["noScreenshot"] = true;
        const json result = call(demo, "wait", arguments);
        EXPECT_EQ(result["isError"], false) << result.dump();
        return json::parse(result["content"][1]["text"].get<std::string>())["wait"];
    };
    // Read from the simulated platform's clock after the setup calls, so the sum below covers the
    // waits alone.
    const auto start = demo.platform.clock().now();
    EXPECT_EQ(waited({{"text", "saved"}})["met"], true);
    EXPECT_EQ(waited({{"role", "check box"}, {"name", "pin*"}})["met"], true);
    EXPECT_EQ(waited({{"role", "AXButton"}, {"name", "Save"}, {"until", "disappears"}})["met"], false);
    // The simulated clock runs the bound out at once.
    const json timedOut = waited({{"text", "Never shown"}, {"timeout", 3}});
    EXPECT_EQ(timedOut["met"], false);
    EXPECT_EQ(timedOut["waitedMs"], 3000);
    EXPECT_EQ(waited({{"until", "treeChanges"}, {"timeout", 2}})["met"], false);
    EXPECT_EQ(waited({{"until", "windowOpens"}, {"timeout", 1}})["met"], false);
    // The three explicit bounds that run out are 3, 2 and 1 seconds, which makes 6. It is a lower
    // limit because the other waits may use up simulated time too.
    EXPECT_GE(demo.platform.clock().now() - start, std::chrono::seconds(6));

    for (const auto& [arguments, message] : std::vector<std::pair<json, std::string>>{
             {{{"app", "Notes"}, {"timeout", 31}}, "invalid_argument: timeout must be a number of seconds from 0 to 30"},
             {{{"app", "Notes"}, {"until", "appears"}}, "invalid_argument: until appears needs text, role or name"},
             {{{"app", "Notes"}, {"until", "soon"}},
              "invalid_argument: until must be one of appears, disappears, treeChanges, windowOpens, windowCloses"},
             {{{"app", "Notes"}, {"text", "a"}, {"name", "b"}},
              "invalid_argument: give either text or role and name, not both"},
             {{{"app", "Bitwarden"}, {"text", "a"}}, "app_blocked: app 'com.bitwarden.desktop' is blocked for safety"},
         }) {
        // Goes through the plain helper, since the lambda above expects success and would
        // overwrite the app given in the case.
        const json result = call(demo, "wait", arguments);
        EXPECT_EQ(result["isError"], true);
        EXPECT_EQ(result["content"][0]["text"], message);
    }
}

TEST(McpTools, ProviderErrorsAreToolErrorsWithTheirCode) {
    // Covers a blocked app by name and by identifier, an unknown app, and arguments that are
    // missing, of the wrong type, out of range or in the wrong letter case. The click count is
    // refused even though that call names no element to click.
    const std::tuple<std::string, json, std::string> cases[] = {
        {"get_app_state", {{"app", "Bitwarden"}}, "app_blocked: app 'com.bitwarden.desktop' is blocked for safety"},
        {"get_app_state", {{"app", "com.bitwarden.desktop"}},
         "app_blocked: app 'com.bitwarden.desktop' is blocked for safety"},
        {"get_app_state", {{"app", "Nope"}}, "app_not_found: app 'Nope' not found"},
        {"get_app_state", json::object(), "invalid_argument: missing app"},
        {"list_windows", {{"app", 5}}, "invalid_argument: app must be a string, not an integer (5)"},
        {"click", {{"app", "Notes"}, {"clickCount", 4}}, "invalid_argument: clickCount must be at most 3"},
        {"scroll", {{"app", "Notes"}, {"direction", "Up"}}, "invalid_argument: unsupported scroll direction: Up"},
    };
    DemoProvider demo;
    for (const auto& [tool, arguments, text] : cases) {
        const json answered = call(demo, tool, arguments);
        // Compares the whole result, so an extra block or key fails as well. Dumping the message
        // as JSON adds its quotes and escapes before it is joined into the literal.
        EXPECT_EQ(answered, json::parse(R"({"isError":true,"content":[{"type":"text","text":)" + json(text).dump() +
                                        "}]}"))
            << tool << " " << arguments.dump();
    }
}

TEST(McpTools, ArgumentsAreCheckedInTheToolsWords) {
    // The expected text also steers the loop below: one ending in "... " is checked by its
    // beginning, and one starting with window_not_focused first brings another app to the front.
    // That last case changes the provider's state, so cases placed after it would run with the
    // other app in front.
    const std::tuple<std::string, json, std::string> cases[] = {
        {"click", {{"app", "Notes"}, {"element_index", 68}},
         "invalid_argument: click takes no argument 'element_index'; did you mean 'elementIndex'?"},
        {"click", {{"app", "Notes"}, {"elementIndex", "68"}},
         "invalid_argument: elementIndex must be an integer, not a string (\"68\")"},
        {"click", {{"app", "Notes"}, {"elementIndex", 6.5}},
         "invalid_argument: elementIndex must be an integer, not a number (6.5)"},
        {"get_app_state", {{"app", "Notes"}, {"noScreenshot", "true"}},
         "invalid_argument: noScreenshot must be a boolean (true or false), not a string (\"true\")"},
        {"list_apps", {{"verbose", true}}, "invalid_argument: list_apps takes no argument 'verbose'; it takes no arguments"},
        {"press_key", {{"app", "Notes"}, {"key", "a"}, {"colour", 1}},
         "invalid_argument: press_key takes no argument 'colour'; it takes app, hotkeys... "},
        // The provider's own message, in the tools' words (Calculator came to the
        // front when launched, just before).
        {"press_key", {{"app", "Notes"}, {"key", "a"}},
         "window_not_focused: keyboard input requires the target Notes window to be focused; retry with "
         "restoreWindow or use set_value for editable elements"},
    };
    DemoProvider demo;
    for (const auto& [tool, arguments, text] : cases) {
        if (text.rfind("window_not_focused", 0) == 0) {
            ASSERT_EQ(call(demo, "launch_app", {{"app", "Calculator"}})["isError"], false);
        }
        const json answered = call(demo, tool, arguments);
        EXPECT_EQ(answered["isError"], true) << tool << " " << arguments.dump();
        const std::string said = answered["content"][0]["text"];
        if (text.ends_with("... ")) {
            EXPECT_EQ(said.rfind("invalid_argument: press_key takes no argument 'colour'; it takes ", 0), 0u) << said;
            // Looks for one argument somewhere in the list, which leaves the order and the
            // remaining names free to change.
            EXPECT_NE(said.find("restoreWindow"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, text) << tool << " " << arguments.dump();
        }
    }
    // A whole number written as a float is an integer.
    EXPECT_EQ(call(demo, "get_app_state", {{"app", "Notes"}, {"noScreenshot", true}, {"windowIndex", 0.0}})["isError"],
              false);
}
