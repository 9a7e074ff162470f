#include "ClickTestDesktop.h"

#include "actions/MouseInput.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillonix::testing {
namespace {

using platform::simulated::AXCall;

// Counts one action on one element, so the same action performed elsewhere does not add to it. The
// id must name an element of the desktop, since the lookup result is dereferenced.
std::size_t pageActions(ActionTest& test, const std::string& id, const std::string& action) {
    return test.desktop().callCount(*test.desktop().element(id), AXCall::performAction, action);
}

// Down and right are negative, up and left positive. The position is in screen coordinates, not
// relative to the window.
struct Wheel {
    std::int32_t vertical;
    std::int32_t horizontal;
    double x;
    double y;
    bool operator==(const Wheel&) const = default;
};

// Every posted event must be a two-wheel, line-unit scroll event without a
// source, posted to Notes.
std::vector<Wheel> postedWheels(ActionTest& test) {
    std::vector<Wheel> wheels;
    for (const auto& entry : test.desktop().postedEvents()) {
        const platform::Event& event = entry.event;
        EXPECT_EQ(event.kind, platform::EventKind::scrollWheel);
        EXPECT_EQ(entry.pid, notesPid);
        EXPECT_FALSE(event.hasSource);
        EXPECT_EQ(event.scrollUnits, platform::scrollEventUnitLine);
        EXPECT_EQ(event.wheelCount, 2);
        EXPECT_EQ(event.wheel3, 0);
        wheels.push_back({event.wheel1, event.wheel2, event.location.x, event.location.y});
    }
    return wheels;
}

// What the reply says of the scroll: whether the element's content was seen
// to move on screen.
std::string movement(const nlohmann::json& action) {
    if (!action.contains("verification")) return "";
    const nlohmann::json& verification = action.at("verification");
    return verification.at("state").get<std::string>() + " " +
           verification.value("property", verification.value("reason", std::string()));
}

TEST(Scroll, WholePagesUseTheElementsPageActionOncePerPage) {
    for (const int pages : {3, 100}) {
        ActionTest test(pointerDesktop());
        const int index = elementIndex(test, "Notes", "Pages");
        test.desktop().clearEventLog();

        const nlohmann::json action =
            test.run("scroll", R"({"app":"Notes","noScreenshot":true,"direction":"down","pages":)" +
                                   std::to_string(pages) + R"(,"elementIndex":)" + std::to_string(index) + "}")
                .at("action");

        EXPECT_EQ(action, nlohmann::json::parse(R"({"path":"accessibility","actionName":"AXScrollDownByPage",
            "fallbackReason":null,"targetWindowId":11,"verification":{"state":"verified","property":"position",
            "expected":null,"actualPreview":null}})"));
        EXPECT_EQ(pageActions(test, "pages", "AXScrollDownByPage"), static_cast<std::size_t>(pages));
        EXPECT_TRUE(test.desktop().postedEvents().empty());
    }
}

// A view already at its top moves nothing when scrolled up, and the reply
// says so, however the scroll was carried out.
TEST(Scroll, AScrollThatMovesNothingSaysSo) {
    ActionTest test(pointerDesktop());
    const int index = elementIndex(test, "Notes", "Pages");
    const nlohmann::json action =
        test.run("scroll", R"({"app":"Notes","noScreenshot":true,"direction":"up","elementIndex":)" +
                               std::to_string(index) + "}")
            .at("action");
    EXPECT_EQ(action.at("actionName"), "AXScrollUpByPage");
    EXPECT_EQ(movement(action), "unverified not_scrolled");
    EXPECT_EQ(pageActions(test, "pages", "AXScrollUpByPage"), 1u);
}

// Without a page action for whole pages, one wheel event carries the whole
// distance at the element's centre or at the given point.
TEST(Scroll, WheelEvents) {
    struct Case {
        std::string target;  // "Pages", "Lower Pages", "Tall Table" or "" for coordinates
        std::string params;
        Wheel wheel;
        std::string fallbackReason;
        std::string movement;  // what the reply says moved; nothing for coordinates
    };
    // Centres: Pages (460, 400), Lower Pages (755, 400). Pages holds a
    // line of text that moves when it scrolls down; it has nothing to show
    // sideways, and Lower Pages no content at all.
    const std::vector<Case> cases = {
        {"Pages", R"("direction":"down","pages":1.5)", {-18, 0, 460, 400}, "actionUnsupported", "verified position"},
        {"Pages", R"("direction":"left","pages":2)", {0, 24, 460, 400}, "actionUnsupported",
         "unverified not_scrolled"},
        // The snapshot must list the page action letter for letter.
        {"Lower Pages", R"("direction":"down")", {-12, 0, 755, 400}, "actionUnsupported", "unverified not_scrolled"},
        // Below the window's edge from y 400: the wheel turns over the part
        // the window shows, from 310 to 400.
        {"Tall Table", R"("direction":"down")", {-12, 0, 460, 555}, "actionUnsupported", "verified position"},
        {"", R"("direction":"down","pages":0.01,"x":10,"y":20.5)", {-1, 0, 310, 220.5}, "", ""},
        {"", R"("direction":"up","x":10,"y":20)", {12, 0, 310, 220}, "", ""},
        {"", R"("direction":"up","pages":"3","x":10,"y":20)", {12, 0, 310, 220}, "", ""},
        {"", R"("direction":"left","x":0,"y":0)", {0, 12, 300, 200}, "", ""},
        {"", R"("direction":"right","pages":0.5,"x":0,"y":0)", {0, -6, 300, 200}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.params);
        ActionTest test(pointerDesktop());
        std::string params = R"({"app":"Notes","noScreenshot":true,)" + c.params;
        if (!c.target.empty()) params += R"(,"elementIndex":)" + std::to_string(elementIndex(test, "Notes", c.target));
        test.desktop().clearEventLog();

        const nlohmann::json action = test.run("scroll", params + "}").at("action");

        EXPECT_EQ(action.at("path"), "synthetic");
        EXPECT_EQ(action.at("actionName"), nullptr);
        const nlohmann::json fallbackReason =
            c.fallbackReason.empty() ? nlohmann::json() : nlohmann::json(c.fallbackReason);
        EXPECT_EQ(action.at("fallbackReason"), fallbackReason);
        EXPECT_EQ(movement(action), c.movement);
        EXPECT_EQ(postedWheels(test), std::vector<Wheel>{c.wheel});
        EXPECT_EQ(test.desktop().callCount(AXCall::performAction), 0u);
    }
}

TEST(Scroll, TheWheelDistanceIsRoundedHalfAwayFromZeroAndAtLeastOneLine) {
    // 0.125 pages are 1.5 lines and become 2; 0.375 pages are 4.5 lines and become 5, where
    // rounding half to even would give 4. 0.04 pages are 0.48 lines, which would round to 0 and
    // are raised to 1. The last row gives 2147483640 lines, just under the 32-bit maximum of
    // 2147483647.
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {0.01, 1}, {0.04, 1}, {0.125, 2}, {0.375, 5}, {1, 12}, {1.5, 18}, {178956970, 2147483640}};
    for (const auto& [pages, lines] : cases) {
        EXPECT_EQ(Input::scrollLines(pages), lines) << pages;
    }
    // One page more makes 2147483652 lines, past the 32-bit maximum, so it has to throw rather
    // than wrap. 1e300 fits no integer type at all, so the range must be checked before the
    // conversion.
    for (const double pages : {178956971.0, 1e300}) {
        EXPECT_THROW(Input::scrollLines(pages), ProviderError) << pages;
    }
}

TEST(Scroll, RefusedRequests) {
    struct Case {
        std::string target;
        std::string params;
        std::string error;
    };
    // Direction names are matched in exact case. 1e9 pages would be 12000000000 lines, too many
    // for a 32-bit wheel value, so the wheel route has an upper limit as well.
    const std::vector<Case> cases = {
        {"", R"("direction":"Up","x":1,"y":1)", "invalid_argument: unsupported scroll direction: Up"},
        {"", R"("x":1,"y":1)", "invalid_argument: missing direction"},
        {"", R"("direction":"up","pages":0,"x":1,"y":1)", "invalid_argument: pages must be a positive number"},
        {"", R"("direction":"up","pages":1e9,"x":1,"y":1)", "invalid_argument: pages is out of range"},
        {"", R"("direction":"up","y":1)", "invalid_argument: missing x"},
        {"Frameless", R"("direction":"up","pages":2)", "element_not_found: element {index} has no scrollable frame"},
        // One page action per page: far too many pages are refused before
        // the first one is performed.
        {"Pages", R"("direction":"down","pages":101)", "invalid_argument: pages is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.params);
        ActionTest test(pointerDesktop());
        std::string params = R"({"app":"Notes","noScreenshot":true,)" + c.params;
        std::string expected = c.error;
        if (!c.target.empty()) {
            const int index = elementIndex(test, "Notes", c.target);
            params += R"(,"elementIndex":)" + std::to_string(index);
            // The index is known only at run time, so the expected text holds a placeholder of 7
            // characters that is replaced here.
            if (const auto at = expected.find("{index}"); at != std::string::npos) {
                expected.replace(at, 7, std::to_string(index));
            }
        }
        test.desktop().clearEventLog();

        EXPECT_EQ(test.errorOf("scroll", params + "}"), expected);
        // A refused request must leave no trace: no wheel event and no page action, not even a
        // first one.
        EXPECT_TRUE(test.desktop().postedEvents().empty());
        EXPECT_EQ(test.desktop().callCount(AXCall::performAction), 0u);
    }
}

TEST(Scroll, AFailedWheelEventIsReported) {
    auto description = pointerDesktop();
    // Makes the wheel event itself fail, after the request has passed its checks.
    description.eventFailures.allScroll = true;
    ActionTest test(description);

    EXPECT_EQ(test.errorOf("scroll", R"({"app":"Notes","direction":"up","x":1,"y":1})"),
              "accessibility_error: failed to create scroll event");
    EXPECT_TRUE(test.desktop().postedEvents().empty());
}

} // namespace
} // namespace quillonix::testing
