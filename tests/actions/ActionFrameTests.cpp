// The frame every action runs in: the records it builds, the element
// lookups, window coordinates, and the observation after the action with its
// retry when the action closed the window it targeted.
#include "BuildPaths.h"
#include "actions/ActionFrame.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "protocol/ProviderError.h"
#include "snapshot/AppStateObserver.h"
#include "snapshot/SnapshotStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quillonix {
namespace {

using nlohmann::json;

// The loader answers with either a description or a problem text. Throwing the text makes a
// fixture that does not load fail the test with its own reason, before the std::get below could
// fail with a bare variant error.
platform::simulated::DesktopDescription formDesktop() {
    auto loaded = platform::simulated::loadDesktopFile(std::string(QUILLONIX_TEST_FIXTURES) + "/desktops/actions.json");
    if (auto* problem = std::get_if<std::string>(&loaded)) throw std::runtime_error(*problem);
    return std::get<platform::simulated::DesktopDescription>(std::move(loaded));
}

// The member order matters, because members are built in this order and destroyed in reverse. The
// platform takes ownership of the clock, the store refers to that clock, and the observer uses
// platform and store. The raw pointer only gives access to the clock and must not be used after
// the platform is gone.
struct FrameTest {
    FrameTest()
        : clock(new platform::simulated::SimulatedClock),
          platform(platform::simulated::SimulatedDesktop::make(formDesktop()), std::unique_ptr<platform::Clock>(clock)),
          store(*clock),
          observer(platform, store) {}

    platform::simulated::SimulatedDesktop& desktop() { return platform.desktop(); }
    // Presses on the desktop itself, without going through the action frame, so a test decides
    // when the change happens. The id must exist in the fixture, since the element is dereferenced
    // before the check. A failed ASSERT leaves only this helper, and the calling test goes on.
    void press(const std::string& elementId) {
        ASSERT_EQ(desktop().performAction(*desktop().element(elementId), "AXPress"), 0) << elementId;
    }
    // Joins code and message so that one comparison covers both. Only ProviderError is caught;
    // another exception escapes and fails the test.
    std::string errorOf(const JSONObject& params, const std::function<ActionRecord()>& handler) {
        try {
            actionResult(params, observer, handler);
        } catch (const ProviderError& error) {
            return error.code() + ": " + error.message();
        }
        return "no error";
    }

    platform::simulated::SimulatedClock* clock;
    platform::simulated::SimulatedPlatform platform;
    SnapshotStore store;
    AppStateObserver observer;
};

// Leaving out windowId lets the frame choose the window, while giving one pins the request to it.
// Screenshots are switched off, which is why the replies below carry a null screenshot.
JSONObject formParams(std::optional<double> windowId = std::nullopt) {
    JSONObject params = {{"app", JSONValue{std::string("Form")}}, {"noScreenshot", JSONValue{true}}};
    if (windowId) params["windowId"] = JSONValue{*windowId};
    return params;
}

TEST(ActionFrame, RecordsWriteEveryMemberWithNullForMissingTexts) {
    // Without a verification argument the record has no "verification" member at all, whereas the
    // missing texts are written as null.
    EXPECT_EQ(actionMetadata("synthetic", std::nullopt, std::nullopt),
              json::parse(R"({"path":"synthetic","actionName":null,"fallbackReason":null})"));
    EXPECT_EQ(actionMetadata("synthetic", "typeText", "actionUnsupported", unverifiedAction("synthetic_input")),
              json::parse(R"({"path":"synthetic","actionName":"typeText","fallbackReason":"actionUnsupported",
                  "verification":{"state":"unverified","reason":"synthetic_input","expected":null,"actualPreview":null}})"));
    EXPECT_EQ(verifiedAction("value", "a", "a"),
              json::parse(R"({"state":"verified","property":"value","expected":"a","actualPreview":"a"})"));
}

TEST(ActionFrame, ElementLookupsAndWindowCoordinates) {
    FrameTest test;
    const Snapshot snapshot = test.observer.observe(formParams());
    EXPECT_EQ(element(5, snapshot).index, 5);
    // One index past the end, one negative, and one beyond 32 bits. Cut to 32 bits, 1 << 40 would
    // become 0 and could pass for a real index, so the lookup has to compare the full value and
    // the message has to print it.
    for (std::int64_t missing : {std::int64_t(99), std::int64_t(-1), std::int64_t(1) << 40}) {
        try {
            element(missing, snapshot);
            ADD_FAILURE() << missing;
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.code(), "element_not_found");
            EXPECT_EQ(error.message(), "element " + std::to_string(missing) +
                                           " is not in the current cached snapshot for Form; run get-app-state "
                                           "again and use a fresh element index");
        }
    }
    ASSERT_NE(focusedRecord(snapshot), nullptr);
    EXPECT_EQ(focusedRecord(snapshot)->index, 1);
    // An id that matches no record and no id at all must both give null, so callers have one case
    // to handle.
    Snapshot withoutFocus = snapshot;
    withoutFocus.focusedElementId = 404;
    EXPECT_EQ(focusedRecord(withoutFocus), nullptr);
    withoutFocus.focusedElementId.reset();
    EXPECT_EQ(focusedRecord(withoutFocus), nullptr);

    // The form window starts at (200, 100); the submit button's frame is
    // (20, 210, 100, 30). The observation read no frame; each read asks the
    // element again.
    platform::simulated::SimulatedDesktop& desktop = test.desktop();
    const ElementRecord& submit = element(5, snapshot);
    // Counts the position requests made for the submit button alone, so reads of other elements do
    // not disturb the numbers.
    const auto positionReads = [&] {
        return desktop.callCount(submit.element, platform::simulated::AXCall::copyAttributeValue, "AXPosition");
    };
    EXPECT_EQ(positionReads(), 0u);
    // Window to screen adds the window's origin: 200 + 10 = 210 and 100 + 20 = 120.
    EXPECT_EQ(screenPoint(snapshot, 10, 20), (platform::Point{210, 120}));
    EXPECT_EQ(localFrame(desktop, snapshot, submit), platform::makeRect(20, 210, 100, 30));
    // The centre is in screen coordinates: 200 + 20 + 100 / 2 = 270 and 100 + 210 + 30 / 2 = 325.
    EXPECT_EQ(elementCenter(desktop, snapshot, submit), (platform::Point{270, 325}));
    // One read for localFrame and one for elementCenter; screenPoint needs only the window's
    // origin.
    EXPECT_EQ(positionReads(), 2u);
    // The application itself has no frame.
    ElementRecord frameless = submit;
    frameless.element = desktop.createApplication(7001);
    EXPECT_EQ(elementCenter(desktop, snapshot, frameless), std::nullopt);
}

TEST(ActionFrame, TheReplyObservesAfterTheActionAndNamesItsWindow) {
    FrameTest test;
    test.observer.observe(formParams());
    // The press happens inside the handler, so "Submitted" can be in the reply only if the frame
    // observes after the handler returns. The handler's record names no window; targetWindowId is
    // added by the frame.
    const json result = actionResult(formParams(), test.observer, [&] {
        test.press("form.submit");
        return actionMetadata("accessibility", "AXPress", std::nullopt);
    });
    EXPECT_EQ(result["action"], json::parse(R"({"path":"accessibility","actionName":"AXPress","fallbackReason":null,"targetWindowId":71})"));
    EXPECT_NE(result["snapshot"]["treeText"].get<std::string>().find("Value: Submitted"), std::string::npos);
    EXPECT_EQ(result["screenshot"], nullptr);
}

TEST(ActionFrame, ClosingTheTargetedWindowAnswersWithTheNextOne) {
    struct Case {
        const char* name;
        std::optional<VerificationRecord> ownVerification;
        // The record the frame adds has just a state and a reason, unlike unverifiedAction, which
        // also writes null texts.
        json expectedVerification;
    };
    const Case cases[] = {
        {"marked as changed", std::nullopt, json::parse(R"({"state":"unverified","reason":"window_changed"})")},
        {"own record kept", unverifiedAction("value_mismatch", "a", "A"), unverifiedAction("value_mismatch", "a", "A")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        FrameTest test;
        // The dialog has to be open before window 72 can be observed as the target.
        test.press("form.openDialog");
        test.observer.observe(formParams(72));
        // The parameters still ask for window 72 after the handler has closed it, so the
        // observation must fall back to window 71.
        const json result = actionResult(formParams(72), test.observer, [&] {
            test.press("form.dialog.ok");
            return actionMetadata("accessibility", "AXPress", std::nullopt, each.ownVerification);
        });
        EXPECT_EQ(result["action"]["verification"], each.expectedVerification);
        EXPECT_EQ(result["action"]["targetWindowId"], 71);
        EXPECT_EQ(result["snapshot"]["window"]["id"], 71);
    }
}

TEST(ActionFrame, AnActionThatTookTheLastWindowWithItIsAnsweredAsDone) {
    // The whole text is compared, so a change to its wording or blank lines has to be repeated
    // here.
    const std::string closedTree =
        "App=com.example.form (pid 7001)\nWindow: \"Form\", App: Form.\n\nThe window closed after the action, "
        "and Form has no other window to observe.\n\nNo UI element is currently focused.";
    for (const JSONObject& params : {formParams(), formParams(71)}) {
        SCOPED_TRACE(params.contains("windowId") ? "chosen by id" : "chosen by the frame");
        FrameTest test;
        test.observer.observe(formParams());
        const json result = actionResult(params, test.observer, [&] {
            // Fetching the snapshot inside the handler gives the frame a window to describe once
            // none is left. The observation made before the action is not enough: the next test
            // makes one too, skips this call, and gets window_not_found.
            test.observer.currentSnapshot(params);
            test.desktop().setHidden(7001, true);
            return actionMetadata("accessibility", "AXPress", std::nullopt);
        });
        EXPECT_EQ(result["action"]["verification"], json::parse(R"({"state":"unverified","reason":"window_changed"})"));
        // The reply still names window 71, the one acted on, although it can no longer be
        // observed.
        EXPECT_EQ(result["action"]["targetWindowId"], 71);
        EXPECT_EQ(result["snapshot"]["treeText"], closedTree);
        EXPECT_EQ(result["snapshot"]["elementCount"], 0);
        EXPECT_EQ(result["snapshot"]["focusedElementId"], nullptr);
        EXPECT_EQ(result["screenshot"], nullptr);
    }
}

TEST(ActionFrame, ObservationErrorsAfterTheActionReachTheClient) {
    FrameTest test;
    test.observer.observe(formParams());
    // A handler that acted on no snapshot leaves nothing to describe.
    EXPECT_EQ(test.errorOf(formParams(), [&] {
        test.desktop().setHidden(7001, true);
        return actionMetadata("synthetic", std::nullopt, std::nullopt);
    }).rfind("window_not_found: ", 0), 0u);

    // A handler's own error ends the request unchanged.
    FrameTest second;
    // The explicit return type is needed because a body that only throws would be deduced as void
    // and would not convert to the handler type. A second fixture is used since the first one's
    // application is now hidden.
    EXPECT_EQ(second.errorOf(formParams(), [] () -> ActionRecord {
        throw ProviderError::coded("invalid_argument", "missing text");
    }), "invalid_argument: missing text");
}

} // namespace
} // namespace quillonix
