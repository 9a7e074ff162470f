// getAppState end to end on fixture desktops: the whole result object, the
// tree text diffed against golden files, screenshots, permissions, and what
// the store remembers.
#include "AppStateTestDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using nlohmann::json;
using platform::simulated::AXCall;
using platform::simulated::PermissionDescription;
using testing::ObservationTest;
using testing::observationDesktop;
using testing::providerErrorOf;

// The literal is wrapped in std::string because C++ would otherwise also convert the bare pointer
// to bool, and a text parameter could turn into a flag.
JSONValue text(const char* value) { return JSONValue{std::string(value)}; }
JSONValue flag(bool value) { return JSONValue{value}; }
// Takes a double so that a request can carry values no integer type holds, such as 0.5e20, as well
// as negative ones.
JSONValue number(double value) { return JSONValue{value}; }

// For tests that look at the tree alone. It names neither session nor worktree, so what is
// remembered for it lands in the default namespace and a later lookup needs only the app.
const JSONObject notesWithoutScreenshot = {{"app", text("Notes")}, {"noScreenshot", flag(true)}};

// The fixture only tidies the environment. Each test builds its own ObservationTest, so the
// desktop, the clock, the store and the call counts start afresh and no test sees what another one
// remembered.
class AppState : public ::testing::Test {
protected:
    // The capture engine is the agent mode's business; here the window list
    // answers, so the engine name is predictable.
    void SetUp() override { unsetenv("QUILLONIX_COMPUTER_USE_SCK_SCREENSHOTS"); }
};

TEST_F(AppState, WholeResultOfTheNotesWindow) {
    ObservationTest test(observationDesktop("observation-notes"));
    json result = test.observer.getAppState(notesWithoutScreenshot);

    // The tree is compared with its golden file before the whole object is, so a changed tree
    // shows up as a text mismatch of its own and not only somewhere inside a large JSON dump.
    const std::string treeText = result["snapshot"]["treeText"].get<std::string>();
    const std::optional<std::string> expectedText = testing::golden("observation-notes.txt", treeText);
    // ASSERT and not EXPECT, because the lines below dereference the optional, which is undefined
    // when it is empty.
    ASSERT_TRUE(expectedText.has_value()) << "missing golden/observation-notes.txt";
    EXPECT_EQ(treeText, *expectedText);

    // The id differs from one observation to the next, so only its form can be fixed here. The
    // actual value is then copied into the expected object to let the comparison of the whole
    // succeed.
    const std::string id = result["snapshot"]["id"].get<std::string>();
    // Upper-case version 4 UUID: the third group must begin with 4 and the fourth with 8, 9, A or
    // B.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << id;
    // Comparing the whole object also catches a key that was added or dropped, which single checks
    // would let through. The braces rely on the JSON library's rule that a list made only of pairs
    // with a text first becomes an object, so {{"layer", 0}} is an object with one member and not
    // an array.
    const json expected = {
        {"snapshot",
         {{"id", id},
          {"app", {{"name", "Notes"}, {"bundleId", "com.example.notes"}, {"pid", 5100}}},
          {"window",
           {{"id", 51}, {"title", "Groceries"}, {"x", 11}, {"y", -21}, {"width", 800}, {"height", 600},
            {"isMinimized", false}, {"isOffscreen", false}, {"screenIndex", 0}, {"platform", {{"layer", 0}}}}},
          {"coordinateSpace", "window"},
          {"treeText", *expectedText},
          {"elementCount", 9},
          {"focusedElementId", 5},
          {"truncation", {{"truncated", false}, {"maxNodes", 1200}, {"maxDepth", 64}, {"maxDepthReached", false}}},
          {"focus", {{"windowIsActive", true}, {"keyboardReachesWindow", true}}}}},
        {"screenshot", nullptr},
        {"screenshotStatus", {{"state", "skipped"}, {"reason", "no_screenshot_flag"}}},
    };
    // The null screenshot counts too: a result that left the key out would not be equal to one
    // that holds null.
    EXPECT_EQ(result, expected);
    // No screenshot wanted: no Screen Recording poll at all.
    EXPECT_EQ(test.desktop().screenCaptureProbeCount(), 0);
}

// An agent that knows the window already has the keyboard need not pay for
// bringing it forward.
TEST_F(AppState, FocusSaysWhetherTheWindowIsActiveAndTakesTheKeyboard) {
    ObservationTest test(observationDesktop("observation-notes"));
    // The focus part is copied out of the temporary result, so it stays valid after the statement
    // ends.
    const json frontmost = test.observer.getAppState(notesWithoutScreenshot)["snapshot"]["focus"];
    EXPECT_EQ(frontmost, json({{"windowIsActive", true}, {"keyboardReachesWindow", true}}));
    // The second app sits on the same desktop behind Notes. Both flags must stay false after it
    // was looked at, which also shows that a plain observation does not bring the app forward.
    const json behind =
        test.observer.getAppState({{"app", text("Chrome Beta")}, {"noScreenshot", flag(true)}})["snapshot"]["focus"];
    EXPECT_EQ(behind, json({{"windowIsActive", false}, {"keyboardReachesWindow", false}}));
}

TEST_F(AppState, BrowserContentAppearsInManualAccessibilityMode) {
    ObservationTest test(observationDesktop("observation-notes"));
    const json result = test.observer.getAppState({{"app", text("Chrome Beta")}, {"noScreenshot", flag(true)}});
    // The golden text holds the page content, so it can only match if the accessibility mode was
    // switched on before the tree was read.
    const std::string treeText = result["snapshot"]["treeText"].get<std::string>();
    const std::optional<std::string> expected = testing::golden("observation-browser.txt", treeText);
    ASSERT_TRUE(expected.has_value()) << "missing golden/observation-browser.txt";
    EXPECT_EQ(treeText, *expected);

    // Makes another handle for process 5300. The counts below work because calls are matched by
    // the element a handle stands for and not by the handle that made them.
    const platform::AXElement chrome = test.platform.accessibility().createApplication(5300);
    // Exactly one write of each attribute for one observation: zero would leave the page content
    // out of the tree, and more would mean the switch is repeated within a single look.
    EXPECT_EQ(test.desktop().callCount(chrome, AXCall::setAttributeValue, "AXManualAccessibility"), 1u);
    EXPECT_EQ(test.desktop().callCount(chrome, AXCall::setAttributeValue, "AXEnhancedUserInterface"), 1u);

    // Counter-check on the same desktop: an app that is no browser must not be put into this mode,
    // so its count stays at zero.
    test.observer.getAppState(notesWithoutScreenshot);
    const platform::AXElement notes = test.platform.accessibility().createApplication(5100);
    EXPECT_EQ(test.desktop().callCount(notes, AXCall::setAttributeValue, "AXManualAccessibility"), 0u);
}

TEST_F(AppState, HeaderAndFooterOfAnAppWithoutBundleIdentifier) {
    ObservationTest test(observationDesktop("observation-notes"));
    // The request is in lower case while the app is called "My App", so this also covers matching
    // a name regardless of case.
    const json result = test.observer.getAppState({{"app", text("my app")}, {"noScreenshot", flag(true)}});
    const std::string treeText = result["snapshot"]["treeText"].get<std::string>();
    // The text has a form of its own for several values. The header turns the space of the name
    // into an underscore, My_App, and shows only the pid where there is no bundle identifier. The
    // line feed in the title becomes a space, since a raw one would split the window line and the
    // tree row in two.
    EXPECT_EQ(treeText,
              "App=My_App (pid 123)\n"
              "Window: \"Line one Line two\", App: My App.\n"
              "\n"
              "0 window Line one Line two\n"
              "\t1 button OK\n"
              "\n"
              "No UI element is currently focused.");
    // Absent values are present as null, so a caller can read the key without first asking whether
    // it exists.
    EXPECT_EQ(result["snapshot"]["focusedElementId"], nullptr);
    EXPECT_EQ(result["snapshot"]["app"]["bundleId"], nullptr);
    // The structured field keeps the title as the app reported it, line feed included; only the
    // tree text folds it.
    EXPECT_EQ(result["snapshot"]["window"]["title"], "Line one\nLine two");
}

TEST_F(AppState, NoScreenshotOnlyWhenTheFlagIsBooleanTrue) {
    struct Case {
        const char* name;
        // The optional separates a key that is left out from one that is present and false.
        std::optional<JSONValue> noScreenshot;
        bool captured;
    };
    // The flag is read strictly: text "true" and the number 1 do not count as true, so both still
    // give a screenshot, just as if the flag were absent.
    const std::vector<Case> cases = {
        {"true", flag(true), false},
        {"false", flag(false), true},
        {"absent", std::nullopt, true},
        {"the text true", text("true"), true},
        {"the number 1", number(1), true},
    };
    for (const Case& c : cases) {
        // A new desktop for each case, so neither remembered snapshots nor permission polls carry
        // over to the next one.
        ObservationTest test(observationDesktop("observation-notes"));
        JSONObject params = {{"app", text("Notes")}};
        if (c.noScreenshot) params["noScreenshot"] = *c.noScreenshot;
        const json result = test.observer.getAppState(params);
        if (!c.captured) {
            EXPECT_EQ(result["screenshot"], nullptr) << c.name;
            continue;
        }
        // The checks below index into the object, so null must end the test here. ASSERT leaves
        // the whole test, not just this case.
        ASSERT_TRUE(result["screenshot"].is_object()) << c.name;
        EXPECT_EQ(result["screenshot"]["format"], "png") << c.name;
        // An 800 x 600 point window at 2x: 1600 x 1200 pixels, or a size of the
        // budget's sequence when the encoder's PNG of them is over it.
        const int width = result["screenshot"]["width"].get<int>();
        // 1280 is 1600 times 0.8, the smaller size accepted when the full one is over the budget.
        // Which of the two comes out depends on how well the encoder compresses.
        EXPECT_TRUE(width == 1600 || width == 1280) << c.name;
        // The 4:3 shape survives the reduction without rounding: 1600 gives 1200 and 1280 gives
        // 960.
        EXPECT_EQ(result["screenshot"]["height"], width * 3 / 4) << c.name;
        // The scale is pixels per window point after any reduction: 1600 / 800 is 2 and 1280 / 800
        // is 1.6. A caller that maps pixels back to window points would miss with a fixed 2.
        EXPECT_EQ(result["screenshot"]["scale"], width / 800.0) << c.name;
        // The engine is the window list because SetUp removed the variable; an inherited value
        // could change this name.
        EXPECT_EQ(result["screenshotStatus"],
                  (json{{"state", "captured"}, {"metadata", {{"engine", "cgWindowList"}, {"windowId", 51}}}}))
            << c.name;
    }
}

TEST_F(AppState, ScreenRecordingNotGrantedFailsOnlyTheScreenshot) {
    auto description = observationDesktop("observation-notes");
    // The permission has to be set in the description before the desktop is built from it, as the
    // description is moved away on the next line.
    description.screenCapture.kind = PermissionDescription::Kind::denied;
    ObservationTest test(std::move(description));
    // The call must return and not throw: the tree is still useful without a picture, so the
    // failure is reported in the status alone.
    const json result = test.observer.getAppState({{"app", text("Notes")}});
    EXPECT_EQ(result["screenshot"], nullptr);
    // The window number is known even so, because the window was picked before the picture failed,
    // but no engine can be named for a picture that was not taken.
    EXPECT_EQ(result["screenshotStatus"],
              (json{{"state", "failed"},
                    {"code", "screenshot_failed"},
                    {"message", "Screen Recording permission is required for Quillonix Computer Use; grant permission "
                                "or pass --no-screenshot to inspect accessibility state only."},
                    {"metadata", {{"engine", "unknown"}, {"windowId", 51}}}}));
    // The permission is waited for before giving up. The two seconds pass on the test's clock,
    // which adds up the sleeps asked for.
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(2000));
}

TEST_F(AppState, AccessibilityPermissionIsAwaitedThenRequired) {
    {
        // The block gives this half its own description and desktop, so the probes and sleeps of
        // the granted case do not count towards the denied one.
        auto description = observationDesktop("observation-notes");
        description.accessibility = PermissionDescription{PermissionDescription::Kind::grantedAfterProbes, 3};
        ObservationTest test(std::move(description));
        test.observer.getAppState(notesWithoutScreenshot);
        // Three waits of 100 ms: the first three probes are refused and the next one succeeds,
        // after which nothing more is slept.
        EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(300));
    }
    auto description = observationDesktop("observation-notes");
    description.accessibility.kind = PermissionDescription::Kind::denied;
    ObservationTest test(std::move(description));
    EXPECT_EQ(providerErrorOf([&] { test.observer.getAppState(notesWithoutScreenshot); }),
              "permission_denied: Accessibility permission is required for Quillonix Computer Use. Run "
              "`quillonix-cli computer permissions` or open Settings > Computer Use, grant Accessibility to "
              "Quillonix Computer Use, then retry.");
    // Sixteen probes have fifteen gaps between them, and fifteen times 100 ms is the 1500 ms
    // below: there is no wait after the last refusal.
    EXPECT_EQ(test.desktop().accessibilityProbeCount(), 16);
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(1500));
    // The error comes before anything was observed, so nothing may be remembered that a later
    // element index could be checked against.
    EXPECT_TRUE(test.store.entries().empty());
}

TEST_F(AppState, RequestErrorsComeFirstAndRememberNothing) {
    // One desktop serves all cases, so the probe count and the store at the end speak for the
    // whole table.
    ObservationTest test(observationDesktop("observation-notes"));
    struct Case {
        JSONObject params;
        std::string error;
    };
    // The rows follow the order of the checks: the arguments first, then the app, then the window.
    // Window index 2 is refused although ids 51, 52 and 53 all belong to Notes, so an index
    // reaches fewer windows than an id does.
    const std::vector<Case> cases = {
        {{}, "invalid_argument: missing app"},
        {{{"app", text("")}}, "invalid_argument: missing app"},
        {{{"app", text("Notes")}, {"windowId", number(-1)}}, "invalid_argument: windowId is out of range"},
        {{{"app", text("Notes")}, {"windowIndex", number(0.5e20)}}, "invalid_argument: windowIndex is out of range"},
        {{{"app", text("Nope")}}, "app_not_found: app 'Nope' not found"},
        {{{"app", text("Notes")}, {"windowIndex", number(2)}}, "window_not_found: app 'Notes' has no on-screen window"},
        {{{"app", text("Notes")}, {"windowId", number(61)}}, "window_not_found: app 'Notes' has no on-screen window"},
        // Before the desktop is asked anything: such a name would be stored under every key.
        {{{"app", text("Notes")}, {"session", JSONValue{std::string(4 * 1024 * 1024, 's')}}},
         "invalid_argument: session must be at most 256 bytes long"},
        {{{"app", text("Notes")}, {"worktree", JSONValue{std::string(257, 'w')}}},
         "invalid_argument: worktree must be at most 256 bytes long"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(providerErrorOf([&] { test.observer.getAppState(c.params); }), c.error);
    }
    EXPECT_TRUE(test.store.entries().empty());
    // An unknown app is refused without a probe too. The Accessibility permission is therefore
    // asked for after the app is found and before its windows are searched.
    EXPECT_EQ(test.desktop().accessibilityProbeCount(), 2);  // only the two window errors got that far
}

TEST_F(AppState, SelectorsPickTheWindowAndItsIndexIsRemembered) {
    ObservationTest test(observationDesktop("observation-notes"));
    const json second = test.observer.getAppState({{"app", text("Notes")}, {"windowIndex", number(1)}, {"noScreenshot", flag(true)}});
    EXPECT_EQ(second["snapshot"]["window"]["id"], 52);
    EXPECT_EQ(second["snapshot"]["window"]["title"], "Archive");
    // Window 53 lies on layer 3 and is asked for by its id. No index is given here, which matters
    // for the lookups below.
    const json palette = test.observer.getAppState({{"app", text("Notes")}, {"windowId", number(53)}, {"noScreenshot", flag(true)}});
    EXPECT_EQ(palette["snapshot"]["window"]["platform"]["layer"], 3);
    // The palette was observed later but without an index, so it did not take over the key for
    // index 1, which still leads to window 52.
    EXPECT_EQ(test.store.lookup({{"app", text("notes")}, {"windowIndex", number(1)}})->windowId, 52u);
    // With no window named, the app's key leads to whatever was observed last, here the palette.
    EXPECT_EQ(test.store.lookup({{"app", text("notes")}})->windowId, 53u);
}

TEST_F(AppState, TheRememberedCopyHasNoScreenshot) {
    ObservationTest test(observationDesktop("observation-notes"));
    // observe returns the snapshot itself and not its JSON form, which gives access to the fields
    // that are compared with the stored copy.
    const Snapshot full = test.observer.observe({{"app", text("Notes")}, {"session", text("S")}});
    ASSERT_TRUE(full.screenshot.has_value());
    EXPECT_EQ(full.screenshotEngine, "cgWindowList");
    ASSERT_TRUE(full.screenshot);
    // One scale for each axis, again pixels over points: a 1600 x 1200 picture of the 800 x 600
    // window gives 2 and 2.
    EXPECT_EQ(full.screenshotScale, (platform::Size{full.screenshot->width / 800.0, full.screenshot->height / 600.0}));

    // Looks the snapshot up by process alias although it was requested by name. The session has to
    // be repeated, since it is part of the key.
    const std::optional<Snapshot> remembered = test.store.lookup({{"app", text("pid:5100")}, {"session", text("S")}});
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->id, full.id);
    EXPECT_EQ(remembered->treeText, full.treeText);
    EXPECT_EQ(remembered->elements.size(), full.elements.size());
    EXPECT_FALSE(remembered->screenshot.has_value());
    // The status is reset along with the picture; left at captured it would promise an image the
    // copy does not hold. Scale and engine go back to their neutral values for the same reason.
    EXPECT_EQ(remembered->screenshotStatus, ScreenshotStatus{ScreenshotSkipped{}});
    EXPECT_EQ(remembered->screenshotScale, (platform::Size{1, 1}));
    EXPECT_EQ(remembered->screenshotEngine, std::nullopt);
    EXPECT_EQ(test.store.lookup({{"app", text("Notes")}}), std::nullopt);  // other namespace
}

TEST_F(AppState, EveryObservationHasANewId) {
    ObservationTest test(observationDesktop("observation-notes"));
    const std::string first = test.observer.observe(notesWithoutScreenshot).id;
    const std::string second = test.observer.observe(notesWithoutScreenshot).id;
    EXPECT_NE(first, second);
    // Both are kept although they show the same window: a new observation takes over the keys but
    // does not remove the older entry.
    EXPECT_EQ(test.store.entries().size(), 2u);
}

TEST_F(AppState, RestoreWindowBringsAMinimisedWindowBack) {
    auto description = observationDesktop("observation-notes");
    // The app is hidden, its one remaining window is minimised and another process is in front, so
    // there is no other window of Notes that could be picked instead.
    description.applications[0].hidden = true;
    description.applications[0].windows[0].minimized = true;
    description.applications[0].windows.resize(1);
    description.frontmostPid = 123;
    {
        // The description is copied here, not moved, because the second half builds a fresh
        // desktop from it.
        ObservationTest test(description);
        // Only boolean true restores.
        EXPECT_EQ(providerErrorOf([&] {
                      test.observer.getAppState({{"app", text("Notes")}, {"restoreWindow", text("true")},
                                                 {"noScreenshot", flag(true)}});
                  }),
                  "window_not_found: app 'Notes' has no accessibility window; make sure the app has a visible "
                  "window, then retry with --restore-window.");
    }
    ObservationTest test(description);
    const json result = test.observer.getAppState(
        {{"app", text("Notes")}, {"restoreWindow", flag(true)}, {"noScreenshot", flag(true)}});
    EXPECT_EQ(result["snapshot"]["window"]["id"], 51);
    // Restoring also brings the app forward: process 123 was in front before the call.
    EXPECT_EQ(test.desktop().frontmostPid(), 5100);
    // The waits of a restore add up to 400 ms, so a change in their number or length shows here.
    EXPECT_EQ(test.clock->totalSlept(), std::chrono::milliseconds(400));
}

TEST_F(AppState, RestoreWindowRaisesTheWindowNamedAndNotTheFocusedOne) {
    ObservationTest test(observationDesktop("observation-notes"));
    // The app already has a focused main window, so a restore that raised the focused window would
    // pick 51 and leave 52 behind.
    const json result = test.observer.getAppState(
        {{"app", text("Notes")}, {"windowId", number(52)}, {"restoreWindow", flag(true)}, {"noScreenshot", flag(true)}});
    EXPECT_EQ(result["snapshot"]["window"]["id"], 52);
    // Counts the raise action on one element, found by the name the fixture gives it.
    const auto raises = [&](const char* id) {
        return test.desktop().callCount(*test.desktop().element(id), AXCall::performAction, "AXRaise");
    };
    EXPECT_EQ(raises("notes.archive"), 1u);
    // The zero is the point of the test: raising both windows would still leave the right one in
    // the result.
    EXPECT_EQ(raises("notes.main"), 0u);
}

TEST_F(AppState, WalkThatHitTheElementBudget) {
    using namespace platform::simulated;
    WindowDescription window;
    window.id = "big";
    window.number = 81;
    window.title = "Big";
    window.bounds = platform::makeRect(0, 0, 1000, 800);
    // With the window itself this makes 1301 elements, 101 more than the budget of 1200.
    for (int i = 0; i < 1300; ++i) {
        window.element.child(element("AXButton").title("B" + std::to_string(i)).action("AXPress"));
    }
    ApplicationDescription app;
    app.name = "Big";
    app.bundleId = "com.example.big";
    app.pid = 8100;
    app.windows.push_back(std::move(window));
    DesktopDescription description;
    description.screens.push_back(ScreenDescription{platform::makeRect(0, 0, 1440, 900), platform::makeRect(0, 0, 1440, 900)});
    description.applications.push_back(std::move(app));
    ObservationTest test(std::move(description));
    const json result = test.observer.getAppState({{"app", text("Big")}, {"noScreenshot", flag(true)}});
    // The two limits are reported apart. The tree is only two levels deep, so the depth limit of
    // 64 stays untouched while the node limit cuts the walk short.
    EXPECT_EQ(result["snapshot"]["truncation"],
              (json{{"truncated", true}, {"maxNodes", 1200}, {"maxDepth", 64}, {"maxDepthReached", false}}));
    // The walk stops exactly at the budget and still returns what it has, so a large window gives
    // a shortened tree and not an error.
    EXPECT_EQ(result["snapshot"]["elementCount"], 1200);
}

TEST_F(AppState, ActionsCheckTheirElementsAgainstTheRememberedSnapshot) {
    ObservationTest test(observationDesktop("observation-notes"));
    // This observation fills the store; without it every element index below would be refused for
    // want of a snapshot to compare with.
    const Snapshot observed = test.observer.observe({{"app", text("Notes")}, {"noScreenshot", flag(true)}});
    const int body = *observed.focusedElementId;

    // The body's value changes; its identity does not.
    ASSERT_EQ(test.platform.accessibility().setAttributeValue(*test.desktop().element("notes.body"), "AXValue",
                                                              std::string("Milk\nEggs\nBread")),
              platform::axstatus::success);
    // Finds the remembered snapshot by process alias, walks the window again and checks that the
    // index still means the same element. A changed value must not count as a changed element, or
    // typing into a field would make its own index stale.
    const Snapshot current =
        test.observer.currentSnapshot({{"app", text("pid:5100")}, {"elementIndex", number(body)}});
    // The new id shows that the result is the fresh walk and not the remembered snapshot handed
    // back.
    EXPECT_NE(current.id, observed.id);
    EXPECT_FALSE(current.screenshot.has_value());
    EXPECT_EQ(test.desktop().screenCaptureProbeCount(), 0);

    EXPECT_EQ(providerErrorOf([&] {
                  // The keyboard variant applies the same check: no element 99 was ever
                  // remembered.
                  test.observer.currentKeyboardSnapshot({{"app", text("Notes")}, {"elementIndex", number(99)}});
              }),
              "element_not_found: element 99 is stale; run get-app-state again and use a fresh element index");
    EXPECT_EQ(providerErrorOf([&] {
                  // Element 1 exists in the default namespace, but session A has remembered
                  // nothing. The message differs from the stale one because there is no snapshot
                  // at all to compare with.
                  test.observer.currentSnapshot(
                      {{"app", text("Notes")}, {"elementIndex", number(1)}, {"session", text("A")}});
              }),
              "element_not_found: element indexes require a fresh get-app-state snapshot for this app/window");
}

} // namespace
} // namespace quillonix
