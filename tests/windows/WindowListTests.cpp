/*
 * Checks the JSON that AppStateObserver::listWindows returns for an application and the errors it
 * throws when the application can't be used. The shared desktop has one window for each filtering
 * or formatting rule, and the main test compares the whole result, so an added, missing or renamed
 * key fails it.
 */
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"
#include "protocol/ProviderError.h"

#include "WindowTestDesktop.h"

#include <gtest/gtest.h>

namespace quillonix {
namespace {

using nlohmann::json;
using platform::makeRect;
using testing::testApplication;
using testing::testWindow;

platform::simulated::DesktopDescription mailDesktop() {
    // Bounds are rounded with halves away from zero: 10.5 becomes 11, -10.5 becomes -11, 800.4
    // becomes 800 and 600.5 becomes 601.
    auto inbox = testWindow("inbox", 11, "Inbox", makeRect(10.5, -10.5, 800.4, 600.5));
    auto palette = testWindow("palette", 12, "Tools", makeRect(900, 100, 200, 400));
    // Any window off layer 0 is expected to be missing from the list, and the indexes close up
    // over it.
    palette.layer = 3;
    auto draft = testWindow("draft", 13, "Draft", makeRect(-10.5, 20, 400, 300));
    // Being off screen doesn't remove a window from the list; it is only reported in isOffscreen.
    draft.onScreen = false;
    draft.alpha = 0.5;
    // Lies beyond the screen but counts as on screen, so it is listed with a null screenIndex and
    // isOffscreen false. Its missing title becomes an empty string.
    auto offscreen = testWindow("offscreen", 14, std::nullopt, makeRect(3000, 10, 100, 100));
    // At 47 points wide it is too small to be listed.
    auto tiny = testWindow("tiny", 15, "Tiny", makeRect(0, 0, 47, 300));
    auto mail = testApplication("Mail", "com.example.mail", 600, {inbox, palette, draft, offscreen, tiny});
    auto other = testApplication("Other", std::nullopt, 601, {testWindow("other", 21, "Other", makeRect(0, 0, 500, 500))});
    return testing::testDesktop({mail, other});
}

json listWindows(testing::WindowTestPlatform& test, const JSONObject& params) {
    SnapshotStore store(*test.clock);
    return AppStateObserver(test.platform, store).listWindows(params);
}

TEST(ListWindows, NormalLayerWindowsBestFirstWithRoundedBounds) {
    testing::WindowTestPlatform test(mailDesktop());
    const json app = {{"name", "Mail"}, {"bundleId", "com.example.mail"}, {"pid", 600}};
    const json expected = {
        {"app", {{"name", "Mail"}, {"bundleId", "com.example.mail"}, {"pid", 600}, {"isRunning", true},
                 {"lastUsed", nullptr}, {"useCount", nullptr}}},
        {"windows",
         {
             {{"index", 0}, {"app", app}, {"id", 11}, {"title", "Inbox"}, {"x", 11}, {"y", -11}, {"width", 800},
              {"height", 601}, {"isMinimized", false}, {"isOffscreen", false}, {"screenIndex", 0}, {"isMain", nullptr},
              {"platform", {{"layer", 0}, {"alpha", 1.0}}}},
             {{"index", 1}, {"app", app}, {"id", 13}, {"title", "Draft"}, {"x", -11}, {"y", 20}, {"width", 400},
              {"height", 300}, {"isMinimized", false}, {"isOffscreen", true}, {"screenIndex", 0}, {"isMain", nullptr},
              {"platform", {{"layer", 0}, {"alpha", 0.5}}}},
             {{"index", 2}, {"app", app}, {"id", 14}, {"title", ""}, {"x", 3000}, {"y", 10}, {"width", 100},
              {"height", 100}, {"isMinimized", false}, {"isOffscreen", false}, {"screenIndex", nullptr},
              {"isMain", nullptr}, {"platform", {{"layer", 0}, {"alpha", 1.0}}}},
         }},
    };
    // The lower-case "mail" must still find the application named "Mail".
    EXPECT_EQ(listWindows(test, {{"app", JSONValue{std::string("mail")}}}), expected);
}

TEST(ListWindows, AppWithoutWindowsListsNone) {
    auto description = mailDesktop();
    description.applications.push_back(testApplication("Empty", std::nullopt, 602));
    testing::WindowTestPlatform test(std::move(description));
    const json result = listWindows(test, {{"app", JSONValue{std::string("pid:602")}}});
    EXPECT_EQ(result["app"]["bundleId"], nullptr);
    // No windows means an empty array, neither null nor an error.
    EXPECT_EQ(result["windows"], json::array());
}

TEST(ListWindows, FailsOnlyOnTheApplication) {
    testing::WindowTestPlatform test(mailDesktop());
    struct Case {
        JSONObject params;
        const char* code;
        const char* message;
    };
    // A value of the wrong type, such as 3.0, is treated like a missing one. The blocked
    // application isn't on this desktop, yet the answer is app_blocked and not app_not_found.
    const std::vector<Case> cases = {
        {{}, "invalid_argument", "missing app"},
        {{{"app", JSONValue{3.0}}}, "invalid_argument", "missing app"},
        {{{"app", JSONValue{std::string("Nope")}}}, "app_not_found", "app 'Nope' not found"},
        {{{"app", JSONValue{std::string("com.bitwarden.desktop")}}}, "app_blocked",
         "app 'com.bitwarden.desktop' is blocked for safety"},
    };
    for (const Case& c : cases) {
        try {
            listWindows(test, c.params);
            // Without this, a case that returns normally would pass unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

} // namespace
} // namespace quillonix
