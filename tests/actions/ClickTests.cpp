/*
 * Runs click requests against the simulated desktop and checks which route each one takes. A
 * single click on an element goes through an accessibility action when one fits and works; several
 * presses, modifiers, coordinates or a refused action lead to posted mouse events instead. Most
 * tests look up an element number, clear the event log, run the request, and then compare the
 * reply with the logged calls, the posted events and the time slept on the test clock. The later
 * tests cover the fence, which stops a mouse click once another window would receive it, and
 * clicks that close their own window.
 */
#include "ClickTestDesktop.h"

#include "platform/simulated/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillonix::testing {
namespace {

using platform::MouseEventType;
using platform::simulated::AXCall;
using namespace std::chrono_literals;

// The extra text follows the number directly, so it has to begin with a comma: index 4 with
// ,"clickCount":2 ends the request in "elementIndex":4,"clickCount":2}.
std::string clickOn(int index, const std::string& extra = "") {
    return R"({"app":"Notes","noScreenshot":true,"elementIndex":)" + std::to_string(index) + extra + "}";
}

std::size_t performed(ActionTest& test, const std::string& id, const std::string& action) {
    // The lookup result is dereferenced unchecked, so the id must belong to an element of the
    // desktop.
    return test.desktop().callCount(*test.desktop().element(id), AXCall::performAction, action);
}

std::size_t positionReads(ActionTest& test, const std::string& id) {
    return test.desktop().callCount(*test.desktop().element(id), AXCall::copyAttributeValue, "AXPosition");
}

// The events of an unfenced-through click at one point: a move, then a down
// and an up per press carrying the press number.
std::vector<PostedMouseEvent> clickSequence(double x, double y, int presses, int button = 0, std::uint64_t flags = 0) {
    // A button other than 0 yields right-button events, so this helper serves buttons 0 and 1
    // only.
    const auto down = button == 0 ? MouseEventType::leftMouseDown : MouseEventType::rightMouseDown;
    const auto up = button == 0 ? MouseEventType::leftMouseUp : MouseEventType::rightMouseUp;
    // Two presses at one point give five events: the move with click state 0, then down 1, up 1,
    // down 2, up 2. The flags and button number are on the move as well, and the empty pid means
    // that the events go to the system.
    std::vector<PostedMouseEvent> events = {{MouseEventType::mouseMoved, x, y, 0, flags, button, std::nullopt}};
    for (int press = 1; press <= presses; ++press) {
        events.push_back({down, x, y, press, flags, button, std::nullopt});
        events.push_back({up, x, y, press, flags, button, std::nullopt});
    }
    return events;
}

TEST(Click, APressableElementIsPressedThroughAccessibilityWithoutMouseEvents) {
    ActionTest test(pointerDesktop());
    const int index = elementIndex(test, "Notes", "Press Me");
    test.desktop().clearEventLog();
    // An observation reads no frame: nothing it shows needs one.
    EXPECT_EQ(positionReads(test, "press"), 0u);

    const nlohmann::json result = test.run("click", clickOn(index));

    // The whole object is compared, so this also checks that a plain accessibility press carries
    // no verification entry.
    EXPECT_EQ(result.at("action"), nlohmann::json::parse(R"({"path":"accessibility","actionName":"AXPress",
        "fallbackReason":null,"targetWindowId":11})"));
    EXPECT_TRUE(result.at("snapshot").contains("treeText"));
    EXPECT_EQ(performed(test, "press", "AXPress"), 1u);
    EXPECT_TRUE(test.desktop().postedEvents().empty());
    EXPECT_EQ(positionReads(test, "press"), 0u);
}

// Which accessibility action an element click performs: the press actions in
// their own order whatever the element lists first, names matched ignoring
// case, the context menu for a right click; the button name is only checked
// when the mouse is needed.
TEST(Click, ElementClicksChooseTheAccessibilityAction) {
    struct Case {
        std::string title;
        std::string id;
        std::string extra;
        std::string performedName;
    };
    // The right click on Menu Button takes AXShowMenu, while the middle click falls back to the
    // ordinary press. That same middle click with clickCount 2 is refused in RefusedRequests,
    // because two presses need the mouse. The unknown name "sideways" passes here for the same
    // reason: no mouse event has to be made from it.
    const std::vector<Case> cases = {
        {"Confirm First", "confirm", "", "AXPress"},
        {"Lower Case", "lower", "", "AXPress"},
        {"Open Only", "open", "", "AXOpen"},
        {"Menu Button", "menu", R"(,"mouseButton":"right")", "AXShowMenu"},
        {"Menu Button", "menu", R"(,"mouseButton":"middle")", "AXPress"},
        {"Press Me", "press", R"(,"mouseButton":"sideways","clickCount":1)", "AXPress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + c.extra);
        // A new desktop for each case keeps call counts and window changes from carrying over.
        ActionTest test(pointerDesktop());
        const int index = elementIndex(test, "Notes", c.title);
        test.desktop().clearEventLog();

        const nlohmann::json action = test.run("click", clickOn(index, c.extra)).at("action");

        EXPECT_EQ(action.at("path"), "accessibility");
        EXPECT_EQ(action.at("actionName"), c.performedName);
        EXPECT_EQ(performed(test, c.id, c.performedName), 1u);
        EXPECT_TRUE(test.desktop().postedEvents().empty());
    }
}

TEST(Click, ADoubleClickOnAnElementIsSyntheticAtItsCentreWithTheFencePauses) {
    ActionTest test(pointerDesktop());
    const int index = elementIndex(test, "Notes", "Press Me");
    test.desktop().clearEventLog();
    // Taken after the lookup, so that the difference covers the click alone.
    const auto sleptBefore = test.clock->totalSlept();

    const nlohmann::json action = test.run("click", clickOn(index, R"(,"clickCount":2)")).at("action");

    // The fallback reason is set because an element was named but its action could not express two
    // presses. A coordinate click, as in the next test, has no action to fall back from and
    // reports null.
    EXPECT_EQ(action, nlohmann::json::parse(R"({"path":"synthetic","actionName":null,
        "fallbackReason":"actionUnsupported","targetWindowId":11,
        "verification":{"state":"unverified","reason":"synthetic_input","expected":null,"actualPreview":null}})"));
    // Frame (10, 10, 80, 30) in a window at (300, 200), read once, by the
    // click that needed it.
    EXPECT_EQ(postedMouseEvents(test), clickSequence(notesX + 50, notesY + 25, 2));
    EXPECT_EQ(positionReads(test, "press"), 1u);
    EXPECT_EQ(performed(test, "press", "AXPress"), 0u);
    // Bringing the window forward settles for 400 ms; the fenced double click
    // pauses five times 50 ms.
    EXPECT_EQ(test.clock->totalSlept() - sleptBefore, 400ms + 250ms);
}

TEST(Click, ATripleClickAtWindowCoordinates) {
    ActionTest test(pointerDesktop());
    test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
    test.desktop().clearEventLog();
    const auto sleptBefore = test.clock->totalSlept();

    const nlohmann::json action =
        test.run("click", R"({"app":"Notes","noScreenshot":true,"x":20.5,"y":30,"clickCount":3})").at("action");

    EXPECT_EQ(action.at("path"), "synthetic");
    EXPECT_EQ(action.at("fallbackReason"), nullptr);
    EXPECT_EQ(action.at("verification").at("reason"), "synthetic_input");
    // Window coordinates are added to the window's corner with the fraction kept: (20.5, 30)
    // becomes (320.5, 230).
    EXPECT_EQ(postedMouseEvents(test), clickSequence(notesX + 20.5, notesY + 30, 3));
    // Seven pauses of 50 ms, against five for a double click; this matches one move plus two
    // events per press, 1 + 2 x 3 = 7.
    EXPECT_EQ(test.clock->totalSlept() - sleptBefore, 400ms + 350ms);
}

TEST(Click, TheMouseIsUsedWhenModifiersAreGivenOrNoActionWorks) {
    struct Case {
        std::string title;
        std::string extra;
        // Left empty when the click is expected to stay on the accessibility path.
        std::vector<PostedMouseEvent> events;
    };
    // Centres: Press Me (350, 225), Refusing (800, 225), Lower Case (530, 225).
    const std::vector<Case> cases = {
        {"Press Me", R"(,"modifiers":"shift")", clickSequence(350, 225, 1, 0, platform::eventflags::shift)},
        {"Press Me", R"(,"modifiers":"Cmd + Shift")",
         clickSequence(350, 225, 1, 0, platform::eventflags::command | platform::eventflags::shift)},
        {"Refusing", "", clickSequence(800, 225, 1)},
        {"Refusing", R"(,"mouseButton":"right")", clickSequence(800, 225, 1, 1)},
        {"Lower Case", R"(,"mouseButton":"right")", clickSequence(530, 225, 1, 1)},
        {"Press Me", R"(,"mouseButton":5)", {}},
    };
    // Refusing reaches the mouse although it lists both actions, since each answers failure. Lower
    // Case reaches it on a right click because it has no menu action. "Cmd + Shift" shows that
    // capitals and spaces in the modifier text are accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + c.extra);
        ActionTest test(pointerDesktop());
        const int index = elementIndex(test, "Notes", c.title);
        test.desktop().clearEventLog();

        const nlohmann::json action = test.run("click", clickOn(index, c.extra)).at("action");

        if (c.events.empty()) {
            // A button name that is not text counts as missing: a plain press.
            EXPECT_EQ(action.at("actionName"), "AXPress");
            continue;
        }
        EXPECT_EQ(action.at("path"), "synthetic");
        EXPECT_EQ(action.at("fallbackReason"), "actionUnsupported");
        // Modifier keys travel as flags only: no key is pressed.
        EXPECT_EQ(postedMouseEvents(test), c.events);
    }
}

TEST(Click, RefusedRequests) {
    struct Case {
        std::string title;  // empty: a coordinate click
        std::string extra;
        // Empty when only the invalid_argument prefix is checked; {index} is replaced by the
        // element's number at run time.
        std::string error;
    };
    // Frameless has no action, so its click needs the mouse and then finds no frame to aim at.
    // Button names are matched exactly once the mouse is needed, which is why "Left" is refused. A
    // coordinate sent as text, such as "10", is reported as missing and not converted.
    const std::vector<Case> cases = {
        {"Press Me", R"(,"clickCount":4)", "invalid_argument: clickCount must be at most 3"},
        {"Press Me", R"(,"clickCount":0)", "invalid_argument: clickCount must be a positive integer"},
        {"Press Me", R"(,"modifiers":"shift+hyper")", ""},
        {"Frameless", "", "element_not_clickable: element {index} has no clickable frame"},
        {"Menu Button", R"(,"clickCount":2,"mouseButton":"middle")",
         "invalid_argument: middle-click is not yet supported"},
        {"", R"(,"x":10,"y":10,"mouseButton":"middle")", "invalid_argument: middle-click is not yet supported"},
        {"", R"(,"x":10,"y":10,"mouseButton":"Left")", "invalid_argument: unsupported mouse button 'Left'"},
        {"", R"(,"x":10)", "invalid_argument: missing y"},
        {"", R"(,"y":10,"x":"10")", "invalid_argument: missing x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + c.extra);
        ActionTest test(pointerDesktop());
        const int index = c.title.empty() ? 0 : elementIndex(test, "Notes", c.title);
        // Element cases observe the app inside elementIndex; this gives coordinate cases the same
        // starting state.
        if (c.title.empty()) test.run("getAppState", R"({"app":"Notes","noScreenshot":true})");
        test.desktop().clearEventLog();
        const std::string params = c.title.empty()
                                       ? R"({"app":"Notes","noScreenshot":true)" + c.extra + "}"
                                       : clickOn(index, c.extra);

        const std::string error = test.errorOf("click", params);

        if (c.error.empty()) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(error.rfind("invalid_argument: ", 0), 0u) << error;
        } else {
            std::string expected = c.error;
            if (const auto at = expected.find("{index}"); at != std::string::npos) {
                expected.replace(at, 7, std::to_string(index));
            }
            EXPECT_EQ(error, expected);
        }
        // Not even the opening move may go out for a refused request.
        EXPECT_TRUE(test.desktop().postedEvents().empty());
    }
}

TEST(Click, ArgumentErrorsComeBeforeTheWindowIsBroughtForward) {
    ActionTest test(pointerDesktop());
    // Notes must be behind for this test to prove anything: a click that got past its argument
    // checks would bring it forward and sleep while the window settles.
    test.desktop().setFrontmost(finderPid);
    const int index = elementIndex(test, "Notes", "Press Me");
    const auto sleptBefore = test.clock->totalSlept();

    EXPECT_EQ(test.errorOf("click", clickOn(index, R"(,"clickCount":4)")),
              "invalid_argument: clickCount must be at most 3");

    EXPECT_EQ(test.clock->totalSlept(), sleptBefore);
    EXPECT_EQ(test.desktop().frontmostPid(), finderPid);
    EXPECT_TRUE(test.desktop().processRuns().empty());
}

TEST(Click, TheFenceStopsAClickOnceAnotherWindowWouldReceiveIt) {
    const std::string prefix = "window_not_focused: coordinate click aborted because target pid 500 window 11 is no "
                               "longer the focused topmost recipient (current: ";
    struct Case {
        std::string name;
        std::string params;  // "{index}" stands for the Switcher button
        std::string error;
        std::vector<PostedMouseEvent> events;
    };
    // The points are window coordinates: (800, 100) becomes (1100, 300), inside Finder, and (1300,
    // 100) becomes (1600, 300), past its right edge at 1400. At 1e300 the added 300 is lost to
    // rounding, so the expected position is exactly 1e300. Switcher's centre is (300 + 10 + 40,
    // 200 + 60 + 15), or (350, 275). The error wording changes once a press has gone out, because
    // a blind retry could then repeat it.
    const std::vector<Case> cases = {
        // Finder's window lies under the point: nothing but the move goes out.
        {"another window under the point", R"({"app":"Notes","noScreenshot":true,"x":800,"y":100})",
         prefix + "pid 600 window 21); bring the target window forward, run get-app-state again, and retry",
         {{MouseEventType::mouseMoved, 1100, 300, 0, 0, 0, std::nullopt}}},
        {"no window under the point", R"({"app":"Notes","noScreenshot":true,"x":1300,"y":100})",
         prefix + "no focused window); bring the target window forward, run get-app-state again, and retry",
         {{MouseEventType::mouseMoved, 1600, 300, 0, 0, 0, std::nullopt}}},
        // Beyond what the 32-bit hit test can take.
        {"a point far off screen", R"({"app":"Notes","noScreenshot":true,"x":1e300,"y":-1e300})",
         prefix + "no focused window); bring the target window forward, run get-app-state again, and retry",
         {{MouseEventType::mouseMoved, 1e300, -1e300, 0, 0, 0, std::nullopt}}},
        // The first press brings Finder forward; the second press never goes out.
        {"the first press activates another application",
         R"({"app":"Notes","noScreenshot":true,"elementIndex":{index},"clickCount":2})",
         prefix + "pid 600 window 21); 1 press(es) may already have been delivered; run get-app-state and verify "
                  "state before retrying",
         clickSequence(350, 275, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionTest test(pointerDesktop());
        std::string params = c.params;
        // Looked up in every case, so that coordinate clicks also start from an observed app.
        const int index = elementIndex(test, "Notes", "Switcher");
        if (const auto at = params.find("{index}"); at != std::string::npos) {
            params.replace(at, 7, std::to_string(index));
        }
        test.desktop().clearEventLog();

        EXPECT_EQ(test.errorOf("click", params), c.error);
        EXPECT_EQ(postedMouseEvents(test), c.events);
    }
}

TEST(Click, EventCreationFailures) {
    // Creation 3 is the first press's button-up: its button-down, made just
    // before, must not go out alone.
    auto failingUp = pointerDesktop();
    // Creation 1 is the move and creation 2 the button-down, so the move alone is expected in the
    // log. A press therefore has to create both of its events before posting either, or the button
    // would stay down.
    failingUp.eventFailures.mouseAt = {3};
    ActionTest test(failingUp);
    EXPECT_EQ(test.errorOf("click", R"({"app":"Notes","x":20,"y":30})"),
              "accessibility_error: failed to create mouse event");
    EXPECT_EQ(postedMouseEvents(test), std::vector<PostedMouseEvent>{clickSequence(320, 230, 1).front()});

    auto noSource = pointerDesktop();
    // Without an event source the click ends before its first event, so here even the move is
    // missing.
    noSource.eventFailures.source = true;
    ActionTest sourceless(noSource);
    EXPECT_EQ(sourceless.errorOf("click", R"({"app":"Notes","x":20,"y":30})"),
              "accessibility_error: failed to create event source");
    EXPECT_TRUE(sourceless.desktop().postedEvents().empty());
}

TEST(Click, AClickThatClosesTheChosenWindowAnswersWithTheNextWindow) {
    ActionTest test(pointerDesktop());
    const int index = elementIndex(test, "Notes", "Closer");

    // The request names window 11, yet the reply must name window 12, the one left after the
    // press. The reason window_changed tells the caller that the snapshot shows a different window
    // from the one clicked.
    const nlohmann::json action =
        test.run("click", clickOn(index, R"(,"windowId":11)")).at("action");

    EXPECT_EQ(action, nlohmann::json::parse(R"({"path":"accessibility","actionName":"AXPress",
        "fallbackReason":null,"targetWindowId":12,
        "verification":{"state":"unverified","reason":"window_changed"}})"));
}

TEST(Click, AClickWhoseOnlyPressWentOutIsDoneWhereverTheFocusWentAfter) {
    // The press brings another application forward: it reached the target,
    // so the click was done.
    ActionTest test(pointerDesktop());
    const int index = elementIndex(test, "Notes", "Switcher");
    test.desktop().clearEventLog();
    // The modifier forces the mouse path; without it Switcher would be pressed through
    // accessibility. The double click on this button fails in the fence test because a second
    // press is still due when Finder comes forward. Here nothing remains to be sent, so the same
    // change of focus is no error.
    const nlohmann::json action =
        test.run("click", clickOn(index, R"(,"modifiers":"shift")")).at("action");
    EXPECT_EQ(action["path"], "synthetic");
    EXPECT_EQ(action["verification"]["reason"], "synthetic_input");
    EXPECT_EQ(postedMouseEvents(test), clickSequence(350, 275, 1, 0, platform::eventflags::shift));
}

TEST(Click, AClickThatClosesTheOnlyWindowIsDoneAndSaysTheWindowClosed) {
    ActionTest test(pointerDesktop());
    const int index = elementIndex(test, "Single", "Close Me");

    const nlohmann::json result =
        test.run("click", R"({"app":"Single","noScreenshot":true,"elementIndex":)" + std::to_string(index) + "}");

    EXPECT_EQ(result["action"]["verification"]["reason"], "window_changed");
    // Single has no other window to show, so the reply stays a success and its tree text carries
    // this notice.
    EXPECT_NE(result["snapshot"]["treeText"].get<std::string>().find("The window closed after the action"),
              std::string::npos);
    EXPECT_FALSE(test.desktop().isWindowOpen("s1"));
}

} // namespace
} // namespace quillonix::testing
