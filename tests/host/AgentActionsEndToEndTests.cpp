// Every action method over a real socket to a real agent on a simulated
// desktop: the main route, the fallback route and the errors, each reply
// checked for how the action was carried out and for its effect in the
// observation that follows it.
#include "BuildPaths.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace quillonix::testing;
using nlohmann::json;

namespace {

// The fixture directory is a macro holding a string literal, which the compiler joins with the
// path after it.
const std::string actionsDesktop = QUILLONIX_TEST_FIXTURES "/desktops/actions.json";

// Element numbers of the form window as the fixture lays it out.
constexpr int nameField = 1;
// These numbers must follow the fixture: an element added before one of them there shifts it and
// all after it. The expected error texts also spell out 5 and 6 for the button and the status
// text.
constexpr int passwordField = 3;
constexpr int codeField = 4;
constexpr int submitButton = 5;
constexpr int statusText = 6;
constexpr int subscribeBox = 7;
constexpr int optionsButton = 8;
constexpr int openDialogButton = 9;
constexpr int rowList = 10;
constexpr int plainArea = 17;

// Each test gets its own directory, agent and connection, so edits to the form do not carry over
// from one test to the next. Within a test the state does build up from request to request.
class AgentActions : public ::testing::Test {
protected:
    void SetUp() override {
        agent.emplace(directory, "session-token-1234", std::nullopt, actionsDesktop);
        // The client can connect only once the socket exists. A fatal failure in SetUp also keeps
        // the test body from running against an agent that did not start.
        ASSERT_TRUE(agent->waitForSocket()) << agent->process().standardError();
        client.emplace(agent->socketPath());
        ASSERT_TRUE(client->connected());
    }

    // The reply of one request; params are merged over {"app": "Form", "noScreenshot": true}.
    json ask(const std::string& method, const json& params = json::object()) {
        // A key given by the test replaces the default, so {"app": "Other"} asks for the other
        // application while "noScreenshot" stays true.
        json merged = {{"app", "Form"}, {"noScreenshot", true}};
        merged.update(params);
        const json request = {{"id", ++lastId}, {"method", method}, {"params", merged}, {"token", agent->token()}};
        EXPECT_TRUE(client->send(request.dump() + "\n"));
        const std::optional<std::string> line = client->readLine();
        // Without a reply the result is a null value. Looking up "ok" in it gives null, so the
        // callers report a failed comparison together with the request.
        if (!line) return json();
        return json::parse(*line);
    }
    // A refused request is recorded as a failure here with the method, its parameters and the
    // whole reply, and the test then goes on with whatever "result" holds.
    json result(const std::string& method, const json& params = json::object()) {
        json reply = ask(method, params);
        EXPECT_EQ(reply["ok"], true) << method << " " << params.dump() << " -> " << reply.dump();
        return reply["result"];
    }
    // Code and message are joined as "code: message" so that one string comparison covers both. A
    // reply without an error object makes the string conversion throw, which also fails the test.
    std::string error(const std::string& method, const json& params) {
        json reply = ask(method, params);
        EXPECT_EQ(reply["ok"], false) << method << " " << params.dump();
        return reply["error"]["code"].get<std::string>() + ": " + reply["error"]["message"].get<std::string>();
    }
    static std::string tree(const json& result) { return result["snapshot"]["treeText"].get<std::string>(); }

    // Members are destroyed in reverse order: the client goes first, then the agent, and last the
    // directory the agent was given.
    TemporaryDirectory directory;
    std::optional<AgentProcess> agent;
    std::optional<SocketClient> client;
    long long lastId = 0;
};

// The key is "property" for a verified effect and "reason" for an unverified one. For example,
// ("verified", "property", "value", "Grace", "Grace") gives state "verified", property "value" and
// "Grace" as both expected and actualPreview. The last two stay in the object as null when not
// given.
json verification(const char* state, const char* key, const char* value, json expected = nullptr,
                  json actualPreview = nullptr) {
    return {{"state", state}, {key, value}, {"expected", expected}, {"actualPreview", actualPreview}};
}

// Window 71 is the form, the target of nearly all actions here.
json actionRecord(const char* path, json actionName, json fallbackReason, std::optional<json> verified = std::nullopt,
                  int windowId = 71) {
    json record = {{"path", path}, {"actionName", actionName}, {"fallbackReason", fallbackReason},
                   {"targetWindowId", windowId}};
    // Without a verification the key is left out rather than set to null. The records are compared
    // whole, so a reply that carries an unexpected verification fails too.
    if (verified) record["verification"] = *verified;
    return record;
}

// Expected where a click or key is sent as input events: the action reports that it was done but
// does not claim to have confirmed the effect. The tree in the same reply is what shows it.
const json syntheticInput = verification("unverified", "reason", "synthetic_input");
// The rows of the list were seen to move.
const json scrolled = verification("verified", "property", "position");

} // namespace

// One session walks through every method; each step's reply must describe
// how the action was done and show its effect in the new tree.
TEST_F(AgentActions, EachMethodActsAndTheReplyShowsTheEffect) {
    // Confirms that element 1 is the settable name field before the steps rely on the numbers
    // above.
    ASSERT_NE(tree(result("getAppState")).find("1 text field (settable) Name"), std::string::npos);

    // The action must match completely, while the tree needs only to contain the given fragments.
    // An empty list leaves the tree unchecked, as for the drags.
    struct Step {
        const char* method;
        json params;
        json action;
        std::vector<std::string> treeShows;
    };
    // The order matters, because later steps build on earlier ones. "Grace" is set, cmd+a selects
    // it, the paste replaces the selection with "Lin", backspace leaves "Li" and shift+x makes
    // "LiX". A single click goes through the accessibility action, while a double click on the
    // same box falls back to input events with "actionUnsupported". Coordinates use input events
    // with no fallback reason, since there was no element to try first. The code field turns "abc"
    // into "ABC", which is reported as a mismatch and not as an error.
    const Step steps[] = {
        {"typeText", {{"text", "Ada"}},
         actionRecord("accessibility", "AXReplaceSelection", nullptr,
                      verification("verified", "property", "focusedText", "Ada", "Ada")),
         {"Name, Value: Ada"}},
        {"click", {{"elementIndex", submitButton}}, actionRecord("accessibility", "AXPress", nullptr),
         {"static text, Value: Submitted"}},
        {"click", {{"elementIndex", subscribeBox}}, actionRecord("accessibility", "AXPress", nullptr),
         {"check box Subscribe, Value: 1"}},
        {"click", {{"elementIndex", subscribeBox}, {"clickCount", 2}},
         actionRecord("synthetic", nullptr, "actionUnsupported", syntheticInput), {"check box Subscribe"}},
        {"click", {{"x", 80}, {"y", 260}}, actionRecord("synthetic", nullptr, nullptr, syntheticInput),
         {"check box Subscribe"}},
        {"click", {{"elementIndex", optionsButton}, {"mouseButton", "right"}},
         actionRecord("accessibility", "AXShowMenu", nullptr), {"Value: Options menu open"}},
        {"performSecondaryAction", {{"elementIndex", submitButton}, {"action", "press"}},
         actionRecord("accessibility", "AXPress", nullptr), {"Value: Submitted"}},
        {"setValue", {{"elementIndex", codeField}, {"value", "abc"}},
         actionRecord("accessibility", "AXSetValue", nullptr,
                      verification("unverified", "reason", "value_mismatch", "abc", "ABC")),
         {"Code, Value: ABC"}},
        {"setValue", {{"elementIndex", nameField}, {"value", "Grace"}},
         actionRecord("accessibility", "AXSetValue", nullptr,
                      verification("verified", "property", "value", "Grace", "Grace")),
         {"Name, Value: Grace"}},
        {"hotkey", {{"key", "cmd+a"}},
         actionRecord("accessibility", "AXSelectAll", nullptr,
                      verification("verified", "property", "selection", nullptr, "Grace")),
         {}},
        {"pasteText", {{"text", "Lin"}},
         actionRecord("accessibility", "AXReplaceSelection", nullptr,
                      verification("verified", "property", "focusedText", "Lin", "Lin")),
         {"Name, Value: Lin"}},
        {"pressKey", {{"key", "backspace"}}, actionRecord("synthetic", "pressKey", nullptr, syntheticInput),
         {"Name, Value: Li"}},
        {"hotkey", {{"key", "shift+x"}}, actionRecord("synthetic", "hotkey", nullptr, syntheticInput),
         {"Name, Value: LiX"}},
        {"scroll", {{"elementIndex", rowList}, {"direction", "down"}},
         actionRecord("accessibility", "AXScrollDownByPage", nullptr, scrolled), {"scroll bar 0.33"}},
        {"scroll", {{"elementIndex", rowList}, {"direction", "up"}, {"pages", 0.5}},
         actionRecord("synthetic", nullptr, "actionUnsupported", scrolled), {"scroll bar 0.2"}},
        {"scroll", {{"x", 100}, {"y", 350}, {"direction", "up"}, {"pages", 2}},
         actionRecord("synthetic", nullptr, nullptr), {"scroll bar 0"}},
        {"drag", {{"fromX", 10}, {"fromY", 10}, {"toX", 110}, {"toY", 60}}, actionRecord("synthetic", nullptr, nullptr),
         {}},
        {"drag", {{"fromElementIndex", nameField}, {"toElementIndex", plainArea}},
         actionRecord("synthetic", nullptr, nullptr), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.method) + " " + step.params.dump());
        const json reply = result(step.method, step.params);
        EXPECT_EQ(reply["action"], step.action);
        // The defaults ask for no screenshot, and the reply must say so with null.
        EXPECT_EQ(reply["screenshot"], nullptr);
        const std::string text = tree(reply);
        for (const std::string& shown : step.treeShows) {
            EXPECT_NE(text.find(shown), std::string::npos) << "missing '" << shown << "' in\n" << text;
        }
    }
}

TEST_F(AgentActions, BadRequestsFailWithTheirOwnErrors) {
    result("getAppState");
    // The error is the full "code: message" string, so a change of wording in the agent must be
    // repeated here.
    struct Case {
        const char* method;
        json params;
        const char* error;
    };
    // The cases pin where the limits lie. A clickCount of 4 is one above the maximum, and 0 pages
    // is refused because the number must be positive. A value of the wrong type counts as absent:
    // the number 42 gives "missing value". Directions are case-sensitive, so "Up" is unknown. A
    // modifier alone, such as "ctrl", is not a key, and a drag with just one element index is
    // answered with "missing fromX".
    const Case cases[] = {
        {"click", {{"elementIndex", submitButton}, {"clickCount", 4}}, "invalid_argument: clickCount must be at most 3"},
        {"click", {{"x", 10}, {"y", 10}, {"mouseButton", "middle"}},
         "invalid_argument: middle-click is not yet supported"},
        {"click", {{"x", 10}}, "invalid_argument: missing y"},
        {"click", {{"elementIndex", submitButton}, {"modifiers", "shift+fn"}},
         "invalid_argument: unsupported click modifier 'fn'"},
        {"performSecondaryAction", {{"elementIndex", submitButton}, {"action", "open"}},
         "action_not_supported: 'open' is not a valid secondary action for element 5"},
        {"setValue", {{"elementIndex", codeField}, {"value", 42}}, "invalid_argument: missing value"},
        {"setValue", {{"elementIndex", statusText}, {"value", "x"}}, "value_not_settable: element 6 is not settable"},
        {"typeText", json::object(), "invalid_argument: missing text"},
        {"pressKey", {{"key", "F13"}}, "invalid_argument: unsupported key 'F13'"},
        {"pressKey", {{"key", "ctrl"}}, "invalid_argument: unsupported key 'ctrl'"},
        {"scroll", {{"elementIndex", rowList}, {"direction", "Up"}},
         "invalid_argument: unsupported scroll direction: Up"},
        {"scroll", {{"x", 1}, {"y", 1}, {"direction", "down"}, {"pages", 0}},
         "invalid_argument: pages must be a positive number"},
        {"drag", {{"fromElementIndex", nameField}}, "invalid_argument: missing fromX"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(error(each.method, each.params), each.error) << each.method << " " << each.params.dump();
    }
    // Nothing above changed the form.
    const std::string text = tree(result("getAppState"));
    // The capital letter keeps the two states apart: "Value: Not submitted" cannot match the text
    // "Value: Submitted" that a press leaves.
    EXPECT_NE(text.find("Value: Not submitted"), std::string::npos) << text;
    EXPECT_NE(text.find("check box Subscribe, Value: 0"), std::string::npos) << text;
}

TEST_F(AgentActions, KeyboardInputWaitsForTheTargetWindowToBeFocused) {
    result("getAppState");
    // Looking at the other application with restore brings it in front of the form.
    result("getAppState", {{"app", "Other"}, {"restoreWindow", true}});
    // The other application is in front now, and without restoreWindow the key is refused instead
    // of being sent to whatever has the focus.
    EXPECT_EQ(error("pressKey", {{"key", "return"}}),
              "window_not_focused: keyboard input requires the target Form window to be focused; retry with "
              "--restore-window or use set-value for editable elements");
    // With restoreWindow the same method goes through. The value starts with "z", so nothing was
    // typed ahead of it by the refused request.
    const json typed = result("pressKey", {{"key", "z"}, {"restoreWindow", true}});
    EXPECT_EQ(typed["action"], actionRecord("synthetic", "pressKey", nullptr, syntheticInput));
    EXPECT_NE(tree(typed).find("Name, Value: z"), std::string::npos) << tree(typed);
}

TEST_F(AgentActions, APasteThatNothingTakesSaysSoAndPutsThePasteboardBack) {
    result("getAppState");
    result("click", {{"elementIndex", openDialogButton}});
    // The dialog is a window of its own with id 72 and its own element numbers, so requests for it
    // must name the window; element 1 there is not the name field.
    const json dialog = result("getAppState", {{"windowId", 72}});
    ASSERT_NE(tree(dialog).find("button OK"), std::string::npos) << tree(dialog);

    // The dialog has no text field: the paste key arrives and nothing takes the text.
    EXPECT_EQ(error("pasteText", {{"text", "into the dialog"}, {"windowId", 72}}),
              "accessibility_error: Form did not take the pasted text from the clipboard within 2000 ms of command+V, "
              "so nothing was pasted; focus a text field and retry, or use type-text");

    // Closing the dialog it targets, the click answers with the form window.
    const json closed = result("click", {{"elementIndex", 1}, {"windowId", 72}});
    // The expected verification is written out because it has just two keys, whereas the helper
    // would add null entries and the comparison would fail. The target is 71 although the request
    // named 72, since the dialog is gone by the time of the answer.
    EXPECT_EQ(closed["action"], actionRecord("accessibility", "AXPress", nullptr,
                                             json{{"state", "unverified"}, {"reason", "window_changed"}}, 71));
    EXPECT_EQ(closed["snapshot"]["window"]["id"], 71);

    // The pasteboard holds what it held before: pasting it into the name
    // field (focused by clicking into it) types "before".
    result("click", {{"x", 170}, {"y", 34}});
    // The key combination pastes whatever the pasteboard holds. Had pasteText left its own text
    // there, the field would show "into the dialog".
    const json restored = result("hotkey", {{"key", "cmd+v"}});
    EXPECT_NE(tree(restored).find("Name, Value: before"), std::string::npos) << tree(restored);
}

TEST_F(AgentActions, SecureTextNeverAppearsInAReply) {
    // Replies are gathered first and searched together at the end, so each step that handles the
    // password is covered by the same check.
    std::vector<json> replies;
    replies.push_back(result("getAppState"));
    const json set = result("setValue", {{"elementIndex", passwordField}, {"value", "s3cret-Value"}});
    // The effect is confirmed without repeating the text: "verified" comes with null for both
    // values, where an ordinary field would show them.
    EXPECT_EQ(set["action"]["verification"], json::parse(R"({"state":"verified","property":"value",
                                                               "expected":null,"actualPreview":null})"));
    replies.push_back(set);
    replies.push_back(result("click", {{"elementIndex", passwordField}, {"clickCount", 2}}));
    replies.push_back(result("typeText", {{"text", "more-s3cret"}}));
    replies.push_back(result("pasteText", {{"text", "pasted-s3cret"}}));
    // A password entry gives nothing to copy or cut: pasting elsewhere
    // afterwards shows whatever the clipboard held before.
    replies.push_back(result("hotkey", {{"key", "cmd+a"}}));
    replies.push_back(result("hotkey", {{"key", "cmd+c"}}));
    replies.push_back(result("hotkey", {{"key", "cmd+x"}}));
    replies.push_back(result("click", {{"elementIndex", nameField}}));
    replies.push_back(result("hotkey", {{"key", "cmd+a"}}));
    // The name field is not secure and shows its content, so a password that copy or cut had put
    // on the clipboard would become readable in this reply.
    replies.push_back(result("hotkey", {{"key", "cmd+v"}}));
    replies.push_back(result("getAppState"));
    for (const json& reply : replies) {
        // The whole reply is searched as text, which covers the action record as well as the tree.
        const std::string dumped = reply.dump();
        // "s3cret" is part of all three texts entered above. "hunter2" is not entered by the test,
        // so it could only come from the desktop fixture.
        for (const char* secret : {"hunter2", "s3cret"}) {
            EXPECT_EQ(dumped.find(secret), std::string::npos) << secret << " in " << dumped;
        }
    }
}

TEST_F(AgentActions, AStaleElementNumberStopsTheActionBeforeAnythingHappens) {
    result("getAppState");
    // Searching backwards from position 0 can match only at the start, so this checks the error
    // code and leaves the message free.
    EXPECT_EQ(error("click", {{"elementIndex", 99}}).rfind("element_not_found: ", 0), 0u);
    // A fresh observation shows the form still unsubmitted after the refused click.
    EXPECT_NE(tree(result("getAppState")).find("Value: Not submitted"), std::string::npos);
}
