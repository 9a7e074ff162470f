/*
 * Calls the request handler directly and compares its replies as whole JSON values. The table in
 * the first test pins the order of the checks: the token, then the peer, then the method, so a row
 * that fails two of them shows which one answers. Each row also says how often the terminate
 * callback must run, and the provider lock has to be free again after the call. The second test
 * exercises the session check and the token comparison on their own.
 */
#include "host/RequestHandler.h"
#include "platform/PlatformSelection.h"
#include "provider/Provider.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillonix;
using nlohmann::json;

namespace {

// Builds the complete error reply, so comparing with it also fails on an extra or missing field.
json failure(std::int64_t id, const char* code, const char* message) {
    return json{{"id", id}, {"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

} // namespace

TEST(HostRequestHandler, ChecksTokenThenPeerThenAnswers) {
    ::unsetenv("QUILLONIX_COMPUTER_USE_DESKTOP");
    // The variable is removed first so that a desktop named in the caller's environment cannot
    // influence the selection.
    auto selection = platform::selectPlatformFromEnvironment();
    ASSERT_TRUE(std::holds_alternative<platform::PlatformSelection>(selection));
    Provider provider(*std::get<platform::PlatformSelection>(selection).platform);
    std::mutex lock;

    struct Case {
        const char* name;
        std::optional<std::string> expectedToken;
        Request request;
        bool authorizedPeer;
        json expected;  // null: only "ok" is checked (true)
        int terminations;
    };
    // Row 2 lacks both a token and an authorized peer and expects the token message; row 5 has the
    // right token and expects the peer message. Together they fix the order.
    const Case cases[] = {
        {"no token", "secret", {1, "handshake", std::nullopt, std::nullopt}, true,
         failure(1, "permission_denied", "invalid computer-use agent token"), 0},
        {"no token from a stranger", "secret", {2, "handshake", std::nullopt, std::nullopt}, false,
         failure(2, "permission_denied", "invalid computer-use agent token"), 0},
        {"wrong token", "secret", {3, "handshake", std::nullopt, "secreT"}, true,
         failure(3, "permission_denied", "invalid computer-use agent token"), 0},
        {"prefix of the token", "secret", {4, "handshake", std::nullopt, "secre"}, true,
         failure(4, "permission_denied", "invalid computer-use agent token"), 0},
        {"right token, stranger", "secret", {5, "handshake", std::nullopt, "secret"}, false,
         failure(5, "permission_denied", "computer-use agent peer is not authorized"), 0},
        {"terminate from a stranger", "secret", {6, "terminate", std::nullopt, "secret"}, false,
         failure(6, "permission_denied", "computer-use agent peer is not authorized"), 0},
        {"terminate", "secret", {7, "terminate", std::nullopt, "secret"}, true,
         json{{"id", 7}, {"ok", true}, {"result", {{"ok", true}}}}, 1},
        {"unknown method", "secret", {8, "fly", JSONObject{}, "secret"}, true,
         failure(8, "invalid_argument", "unknown method 'fly'"), 0},
        {"handshake", "secret", {9, "handshake", std::nullopt, "secret"}, true, json(), 0},
        {"no expected token checks nothing", std::nullopt, {10, "fly", std::nullopt, std::nullopt}, false,
         failure(10, "invalid_argument", "unknown method 'fly'"), 0},
    };
    for (const Case& c : cases) {
        int terminations = 0;
        const json reply = handleRequest(provider, lock, c.request, c.expectedToken, c.authorizedPeer,
                                         [&] { ++terminations; });
        // A null expectation marks the handshake row: id, ok and the type of result are checked,
        // but not what the result contains.
        if (c.expected.is_null()) {
            EXPECT_EQ(reply["id"], c.request.id) << c.name;
            EXPECT_EQ(reply["ok"], true) << c.name;
            EXPECT_TRUE(reply["result"].is_object()) << c.name;
        } else {
            EXPECT_EQ(reply, c.expected) << c.name;
        }
        EXPECT_EQ(terminations, c.terminations) << c.name;
        // try_lock takes the mutex when it is free, so the unlock below is needed before the next
        // row uses the same lock.
        EXPECT_TRUE(lock.try_lock()) << c.name << ": the provider lock is released";
        lock.unlock();
    }
}

TEST(HostRequestHandler, AuthenticatesOnlyTrustedPeersWithTheToken) {
    const Request withToken{1, "handshake", std::nullopt, "secret"};
    const Request withoutToken{1, "handshake", std::nullopt, std::nullopt};
    EXPECT_TRUE(isAuthenticatedAgentSession("secret", withToken, true));
    EXPECT_FALSE(isAuthenticatedAgentSession("secret", withToken, false));
    EXPECT_FALSE(isAuthenticatedAgentSession("secret", withoutToken, true));
    EXPECT_FALSE(isAuthenticatedAgentSession("other", withToken, true));
    // Without an expected token the peer flag alone decides. handleRequest differs: its last table
    // row lets a stranger reach the method lookup.
    EXPECT_TRUE(isAuthenticatedAgentSession(std::nullopt, withoutToken, true));
    EXPECT_FALSE(isAuthenticatedAgentSession(std::nullopt, withoutToken, false));

    // The explicit length 3 keeps the bytes after the NUL. A comparison that stopped there would
    // see "a" twice and report a match.
    const std::tuple<std::string, std::string, bool> tokens[] = {
        {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false}, {"abc", "abcd", false},
        {"", "", true}, {"abc", "", false}, {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {"t\u00f6ken", "t\u00f6ken", true},
    };
    for (const auto& [expected, presented, match] : tokens) {
        EXPECT_EQ(tokensMatch(expected, presented), match) << expected << " / " << presented;
    }
}
