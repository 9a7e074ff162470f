/*
 * Checks how performSecondaryAction matches a requested name against the actions an element
 * offers, performs the match through accessibility and reports it. The table cases look up an
 * element's index by its title, build the request with secondary() and compare the reply or the
 * full error text. Nothing here expects a synthetic event as a fallback.
 */
#include "ClickTestDesktop.h"

#include "platform/simulated/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillonix::testing {
namespace {

using platform::simulated::AXCall;

// The action goes into the JSON without escaping, so it must not contain quotes or backslashes. An
// empty action still sends the key, with an empty string as its value.
std::string secondary(int index, const std::string& action) {
    return R"({"app":"Notes","noScreenshot":true,"elementIndex":)" + std::to_string(index) + R"(,"action":")" +
           action + R"("})";
}

// Both the name the tree text shows and the raw name are accepted, in any
// case; the raw name is what is performed and reported.
TEST(SecondaryAction, RequestedNamesResolveToTheElementsRawAction) {
    for (const std::string requested : {"Show Menu", "show menu", "AXSHOWMENU", "AXShowMenu"}) {
        SCOPED_TRACE(requested);
        ActionTest test(pointerDesktop());
        const int index = elementIndex(test, "Notes", "Menu Button");

        const nlohmann::json action = test.run("performSecondaryAction", secondary(index, requested)).at("action");

        EXPECT_EQ(action, nlohmann::json::parse(R"({"path":"accessibility","actionName":"AXShowMenu",
            "fallbackReason":null,"targetWindowId":11})"));
        // The two counts together show that the right element was asked once, under the raw name,
        // and that no other spelling or element was tried.
        EXPECT_EQ(test.desktop().callCount(*test.desktop().element("menu"), AXCall::performAction, "AXShowMenu"), 1u);
        EXPECT_EQ(test.desktop().callCount(AXCall::performAction), 1u);
    }
}

TEST(SecondaryAction, Refusals) {
    struct Case {
        std::string title;
        std::string action;
        std::string error;
    };
    // An unmatched name is quoted in the error as it was requested, and an empty one is answered
    // as if it were absent.
    const std::vector<Case> cases = {
        {"Menu Button", "Zoom", "action_not_supported: 'Zoom' is not a valid secondary action for element {index}"},
        // Offered when the snapshot was taken, refused by the element now.
        {"Refusing", "show menu", "accessibility_error: AXUIElementPerformAction(AXShowMenu) failed"},
        {"Menu Button", "", "invalid_argument: missing action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " " + c.action);
        ActionTest test(pointerDesktop());
        const int index = elementIndex(test, "Notes", c.title);
        std::string expected = c.error;
        if (const auto at = expected.find("{index}"); at != std::string::npos) {
            expected.replace(at, 7, std::to_string(index));
        }

        EXPECT_EQ(test.errorOf("performSecondaryAction", secondary(index, c.action)), expected);
    }
    ActionTest test(pointerDesktop());
    // The snapshot is taken first so that the absent elementIndex is what the request fails on.
    test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
    EXPECT_EQ(test.errorOf("performSecondaryAction", R"({"app":"Notes","action":"AXPress"})"),
              "invalid_argument: missing elementIndex");
}

} // namespace
} // namespace quillonix::testing
