/*
 * Checks how a simulated desktop answers accessibility calls: reading and setting attributes,
 * running actions, finding the element at a point, and refusing calls without permission. Each
 * test describes its windows and elements first, makes a desktop of its own from that description,
 * then looks elements up by id and calls through the handles it gets. Failures and special
 * behaviour are declared in the description, so they must be set before the desktop is made.
 * Results come back as a status with an optional value, while the peek functions show the
 * resulting state by id.
 */
#include "PlatformTestDesktop.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quillonix::platform::simulated {
namespace {

using testing::editor;
using testing::editorDesktop;
using testing::editorPid;
using testing::textField;

// A failed read and an empty child list both come back as an empty vector. The std::get requires a
// successful AXChildren read to hold a list of elements and throws otherwise.
std::vector<AXElement> children(SimulatedDesktop& desktop, const AXElement& element) {
    auto read = desktop.copyAttributeValue(element, "AXChildren");
    if (!read.ok()) {
        return {};
    }
    return std::get<std::vector<AXElement>>(*read.value);
}

TEST(SimulatedAccessibility, AttributesReadAsDeclaredOrDerivedFromTheTree) {
    // Both frames count from the window's corner, not from the enclosing element. The button at
    // (40, 50) in the window at (100, 100) therefore reads as (140, 150); the group's own offset
    // of (20, 30) is not added.
    auto desktop = editor({element("AXGroup").named("group").at(20, 30, 300, 200).child(
        element("AXButton").named("ok").title("OK").attribute("AXURL", url("https://e.com/")).at(40, 50, 80, 24))});
    const auto ok = *desktop->element("ok");
    const auto group = *desktop->element("group");

    EXPECT_EQ(std::get<std::string>(*desktop->copyAttributeValue(ok, "AXTitle").value), "OK");
    EXPECT_EQ(std::get<AXURL>(*desktop->copyAttributeValue(ok, "AXURL").value).absoluteString, "https://e.com/");
    // Frames are declared relative to the window, read in screen points.
    EXPECT_EQ(std::get<Point>(*desktop->copyAttributeValue(ok, "AXPosition").value), (Point{140, 150}));
    EXPECT_EQ(std::get<Size>(*desktop->copyAttributeValue(ok, "AXSize").value), (Size{80, 24}));
    EXPECT_EQ(std::get<AXElement>(*desktop->copyAttributeValue(ok, "AXParent").value), group);
    EXPECT_EQ(std::get<AXElement>(*desktop->copyAttributeValue(ok, "AXWindow").value),
              *desktop->windowElement(testing::editorWindow));
    EXPECT_EQ(children(*desktop, group), std::vector<AXElement>{ok});

    // The button declares no value, so the read has to fail by its status and also carry nothing,
    // which lets callers test either one.
    const auto missing = desktop->copyAttributeValue(ok, "AXValue");
    EXPECT_NE(missing.status, axstatus::success);
    EXPECT_FALSE(missing.value);

    const auto window = *desktop->windowElement(testing::editorWindow);
    EXPECT_EQ(std::get<std::string>(*desktop->copyAttributeValue(window, "AXTitle").value), "Draft");
    EXPECT_EQ(std::get<AXNumber>(*desktop->copyAttributeValue(window, "AXWindowNumber").value).value,
              (std::variant<std::int64_t, double>{std::int64_t{testing::editorWindow}}));
    // The parent chain ends in the application element. The handle made from the process id
    // compares equal to the one read from the window, although they come from different calls.
    EXPECT_EQ(std::get<AXElement>(*desktop->copyAttributeValue(window, "AXParent").value),
              desktop->createApplication(editorPid));
}

TEST(SimulatedAccessibility, InjectedFailuresReadAsTheirStatus) {
    auto field = element("AXTextField").named("field").value("text");
    // Three ways for a read to fail are set up here: a fixed error, an error that passes after a
    // number of reads, and an attribute that exists without a value.
    field.failingAttribute("AXTitle", axstatus::cannotComplete);
    field.attributeDescription("AXDescription").value = std::string("later");
    field.attributeDescription("AXDescription").failFirstReads = 2;
    field.attributeDescription("AXHelp");  // exists, never set
    auto desktop = editor({field});
    const auto element = *desktop->element("field");

    EXPECT_EQ(desktop->copyAttributeValue(element, "AXTitle").status, axstatus::cannotComplete);
    EXPECT_EQ(desktop->copyAttributeValue(element, "AXHelp").status, axstatus::noValue);
    // The first two reads use up failFirstReads = 2 and the third succeeds. The order and number
    // of these three calls matter: one more read of AXDescription before them would shift the
    // success forward.
    EXPECT_EQ(desktop->copyAttributeValue(element, "AXDescription").status, axstatus::cannotComplete);
    EXPECT_EQ(desktop->copyAttributeValue(element, "AXDescription").status, axstatus::cannotComplete);
    EXPECT_EQ(std::get<std::string>(*desktop->copyAttributeValue(element, "AXDescription").value), "later");
}

TEST(SimulatedAccessibility, AdvertisedNamesAreDerivedDeclaredOrFailing) {
    // One button gets its names from what it has, one from an explicit list, and one refuses to
    // list names at all.
    auto derived = element("AXButton").named("derived").title("Go").at(0, 0, 10, 10);
    auto declared = element("AXButton").named("declared").title("Go");
    declared.advertisedNames = std::vector<std::string>{"AXRole"};
    auto failing = element("AXButton").named("failing");
    failing.attributeNamesStatus = axstatus::failure;
    auto desktop = editor({derived, declared, failing});

    const auto names = *desktop->copyAttributeNames(*desktop->element("derived")).value;
    // The derived list includes structural names such as AXParent and AXChildren, which the button
    // never declared. The loop looks for members only, so further names and a different order are
    // accepted.
    for (const char* name : {"AXRole", "AXTitle", "AXChildren", "AXParent", "AXPosition", "AXSize"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // A declared list replaces the derived one entirely: this button has a title, yet AXTitle is
    // not in its names.
    EXPECT_EQ(*desktop->copyAttributeNames(*desktop->element("declared")).value, std::vector<std::string>{"AXRole"});
    // What an element advertises does not limit what it answers.
    EXPECT_TRUE(desktop->copyAttributeValue(*desktop->element("declared"), "AXTitle").ok());
    EXPECT_EQ(desktop->copyAttributeNames(*desktop->element("failing")).status, axstatus::failure);
}

TEST(SimulatedAccessibility, ChosenHashesCollideWithoutMakingElementsEqual) {
    auto first = element("AXButton").named("first");
    // Giving both elements the same hash forces the collision that is otherwise rare, so the
    // comparison has to rest on identity and not on the hash.
    first.hash = 77;
    auto second = element("AXButton").named("second");
    second.hash = 77;
    auto desktop = editor({first, second});
    const auto a = *desktop->element("first");
    const auto b = *desktop->element("second");

    EXPECT_EQ(a.hash(), 77u);
    EXPECT_EQ(std::hash<AXElement>{}(b), 77u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, *desktop->element("first"));  // a fresh handle of the same element
    // Three handles go in and two remain. The last is a fresh handle of the first element, so it
    // must be dropped as a duplicate, while the second element has to survive sharing a bucket
    // with it.
    std::unordered_set<AXElement> set = {a, b, *desktop->element("first")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(SimulatedAccessibility, AChildMayBeAReferenceToAnAncestor) {
    // The inner group lists the outer one as its child, so following AXChildren goes outer, inner,
    // outer and on without end. Code that walks such a tree needs its own guard against revisiting
    // elements.
    auto desktop = editor({element("AXGroup").named("outer").child(element("AXGroup").named("inner").childReference("outer"))});
    const auto inner = *desktop->element("inner");
    EXPECT_EQ(children(*desktop, inner), std::vector<AXElement>{*desktop->element("outer")});
    // The structural parent is unchanged by the loop.
    EXPECT_EQ(std::get<AXElement>(*desktop->copyAttributeValue(inner, "AXParent").value), *desktop->element("outer"));
}

TEST(SimulatedAccessibility, SettingValuesChangesStateTheWayTheFieldDoes) {
    // The fields differ in what a set does: one stores the text in upper case, one accepts it but
    // keeps the old text, and one returns an error. The label is there as an element whose value
    // cannot be set.
    auto shouting = textField("shouting", "");
    shouting.transform("AXValue", TextTransform::uppercase);
    auto stubborn = textField("stubborn", "fixed");
    stubborn.transform("AXValue", TextTransform::reject);
    auto broken = textField("broken", "x");
    broken.attributeDescription("AXValue").setStatus = axstatus::cannotComplete;
    auto desktop = editor({textField("plain", "abc"), shouting, stubborn, broken,
                           element("AXStaticText").named("label").value("Label")});

    const auto plain = *desktop->element("plain");
    EXPECT_TRUE(*desktop->isAttributeSettable(plain, "AXValue").value);
    // The new text has five UTF-16 units but six bytes in UTF-8, since é takes two bytes. A caret
    // counted in bytes would therefore land at 6 and not at 5.
    EXPECT_EQ(desktop->setAttributeValue(plain, "AXValue", std::string("héllo")), axstatus::success);
    EXPECT_EQ(desktop->peekText("plain"), "héllo");
    // The caret follows the new text, counted in UTF-16 units.
    EXPECT_EQ(std::get<AXRange>(*desktop->peekAttribute("plain", "AXSelectedTextRange")), (AXRange{5, 0}));
    // A range reaching past the end is cut to the text and still succeeds: from position 3 of 5
    // units only 2 remain, so a length of 99 becomes 2.
    EXPECT_EQ(desktop->setAttributeValue(plain, "AXSelectedTextRange", AXRange{3, 99}), axstatus::success);
    EXPECT_EQ(std::get<AXRange>(*desktop->peekAttribute("plain", "AXSelectedTextRange")), (AXRange{3, 2}));

    // Upper-casing works on Unicode text and may lengthen it: ß becomes SS, so eight characters
    // turn into nine.
    EXPECT_EQ(desktop->setAttributeValue(*desktop->element("shouting"), "AXValue", std::string("straße é")),
              axstatus::success);
    EXPECT_EQ(desktop->peekText("shouting"), "STRASSE É");
    // A rejecting field still reports success, so the status alone does not prove that the text
    // changed. A caller has to read the value back to find out.
    EXPECT_EQ(desktop->setAttributeValue(*desktop->element("stubborn"), "AXValue", std::string("new")), axstatus::success);
    EXPECT_EQ(desktop->peekText("stubborn"), "fixed");
    // Here the status does tell: the declared error is returned and the text stays as it was.
    EXPECT_EQ(desktop->setAttributeValue(*desktop->element("broken"), "AXValue", std::string("y")), axstatus::cannotComplete);
    EXPECT_EQ(desktop->peekText("broken"), "x");

    const auto label = *desktop->element("label");
    // A value that can't be set must be refused with an error as well as reported as not settable,
    // and the text must not change.
    EXPECT_FALSE(*desktop->isAttributeSettable(label, "AXValue").value);
    EXPECT_NE(desktop->setAttributeValue(label, "AXValue", std::string("changed")), axstatus::success);
    EXPECT_EQ(desktop->peekText("label"), "Label");
}

TEST(SimulatedAccessibility, ActionsRunTheirDeclaredEffects) {
    auto second = editorDesktop({});
    WindowDescription settings;
    settings.id = "settings";
    settings.number = 11;
    settings.title = "Settings";
    settings.bounds = makeRect(200, 200, 300, 200);
    // The window exists in the description but starts closed, so that an action can open it later.
    settings.open = false;
    settings.element.child(element("AXButton").named("close").action("AXPress", {CloseWindowEffect{}}));
    auto& app = second.applications[0];
    // This push_back may move the window list's storage, so a reference to windows[0] taken before
    // it would be left dangling. The editor window is therefore indexed afresh afterwards.
    app.windows.push_back(settings);
    // The check box declares its press without effects. Its value still flips on a press, from 0
    // to 1 and back to 0, so the toggle comes from the element's role and not from a declared
    // effect.
    app.windows[0].element.child(element("AXCheckBox").named("box").value(number(0)).action("AXPress"))
        .child(element("AXButton").named("open").action("AXPress", {OpenWindowEffect{"settings"}}))
        .child(element("AXButton").named("stamp").action(
            "AXPress", {SetAttributeEffect{"status", "AXValue", std::string("stamped")},
                        SetActionsEffect{"", {ActionDescription{"AXShowMenu", axstatus::success, {}}}},
                        FocusEffect{"field"}}))
        .child(element("AXButton").named("refusing").action("AXPress", {}, axstatus::cannotComplete))
        .child(element("AXStaticText").named("status").value("idle"))
        .child(textField("field", ""));
    auto desktop = SimulatedDesktop::make(second);

    // The box's value is a number, but peekText gives it as text, hence the comparison with a
    // string.
    EXPECT_EQ(desktop->performAction(*desktop->element("box"), "AXPress"), axstatus::success);
    EXPECT_EQ(desktop->peekText("box"), "1");
    // Action names match whatever their case, as the platform's do.
    EXPECT_EQ(desktop->performAction(*desktop->element("box"), "axpress"), axstatus::success);
    EXPECT_EQ(desktop->peekText("box"), "0");

    // One press has three results: the status label's text changes, the button's own action list
    // is replaced, and the focus moves to the field. The lines below check them separately.
    EXPECT_EQ(desktop->performAction(*desktop->element("stamp"), "AXPress"), axstatus::success);
    EXPECT_EQ(desktop->peekText("status"), "stamped");
    EXPECT_EQ(*desktop->copyActionNames(*desktop->element("stamp")).value, std::vector<std::string>{"AXShowMenu"});
    // The second press must fail because the first one removed AXPress from this button, leaving
    // AXShowMenu alone.
    EXPECT_EQ(desktop->performAction(*desktop->element("stamp"), "AXPress"), axstatus::actionUnsupported);
    EXPECT_EQ(desktop->focusedElementId(editorPid), "field");

    // This button has the action but answers with a declared error, which is a different outcome
    // from lacking the action.
    EXPECT_EQ(desktop->performAction(*desktop->element("refusing"), "AXPress"), axstatus::cannotComplete);

    EXPECT_FALSE(desktop->isWindowOpen("settings"));
    EXPECT_EQ(desktop->performAction(*desktop->element("open"), "AXPress"), axstatus::success);
    // Opening a window also raises it and gives it the focus, so it stands ahead of the editor's
    // window 10.
    EXPECT_EQ(desktop->windowOrder().front(), 11u);
    EXPECT_EQ(desktop->focusedWindowId(editorPid), "settings");
    // This handle is taken while the window is open and kept, so that it can be read again after
    // the press has closed the window around it.
    const auto close = *desktop->element("close");
    EXPECT_EQ(desktop->performAction(close, "AXPress"), axstatus::success);
    EXPECT_FALSE(desktop->isWindowOpen("settings"));
    // Elements of a closed window are gone.
    EXPECT_EQ(desktop->copyAttributeValue(close, "AXRole").status, axstatus::invalidElement);
    // With the settings window gone, the focus falls back to the application's remaining window
    // instead of being left empty.
    EXPECT_EQ(desktop->focusedWindowId(editorPid), "editor.main");
}

TEST(SimulatedAccessibility, SystemWideElementFollowsTheFrontmostApplication) {
    // The second application has neither windows nor a focused element, so switching to it shows
    // what is answered when there is nothing to focus.
    auto description = editorDesktop({textField("field", "")}, "field");
    ApplicationDescription other;
    other.name = "Other";
    other.pid = 600;
    description.applications.push_back(other);
    description.frontmostPid = editorPid;
    auto desktop = SimulatedDesktop::make(description);
    const auto systemWide = desktop->createSystemWide();

    EXPECT_EQ(std::get<AXElement>(*desktop->copyAttributeValue(systemWide, "AXFocusedApplication").value),
              desktop->createApplication(editorPid));
    EXPECT_EQ(std::get<AXElement>(*desktop->copyAttributeValue(systemWide, "AXFocusedUIElement").value),
              *desktop->element("field"));
    // The focused window is not offered on the system-wide element, even though the editor has one
    // open. It has to be asked for through the application instead.
    EXPECT_FALSE(desktop->copyAttributeValue(systemWide, "AXFocusedWindow").ok());
    EXPECT_EQ(*desktop->getPid(*desktop->element("field")).value, editorPid);

    desktop->setFrontmost(600);
    EXPECT_EQ(*desktop->getPid(std::get<AXElement>(*desktop->copyAttributeValue(systemWide, "AXFocusedApplication").value)).value, 600);
    // The editor still has its field focused, but that no longer counts once another application
    // is in front: the read fails and does not return the old field.
    EXPECT_FALSE(desktop->copyAttributeValue(systemWide, "AXFocusedUIElement").ok());
}

TEST(SimulatedAccessibility, BringingAWindowForwardKeepsTheFocusInsideIt) {
    auto description = editorDesktop({textField("field", "")}, "field");
    WindowDescription other;
    other.id = "other";
    other.number = 11;
    other.bounds = makeRect(0, 0, 200, 200);
    // Windows are listed front to back, so inserting at the beginning puts this one in front. The
    // later check that the editor's window leads the order thus proves that it really moved.
    description.applications[0].windows.insert(description.applications[0].windows.begin(), other);
    auto desktop = SimulatedDesktop::make(description);
    const auto window = *desktop->windowElement(testing::editorWindow);

    // This is the usual run of calls for bringing a window forward. The field has the focus before
    // it starts, and none of the four steps may take it away, because the field lies inside the
    // window being raised.
    EXPECT_EQ(desktop->setAttributeValue(window, "AXMinimized", false), axstatus::success);
    EXPECT_EQ(desktop->performAction(window, "AXRaise"), axstatus::success);
    EXPECT_EQ(desktop->setAttributeValue(window, "AXMain", true), axstatus::success);
    EXPECT_EQ(desktop->setAttributeValue(window, "AXFocused", true), axstatus::success);
    EXPECT_EQ(desktop->focusedElementId(editorPid), "field");
    EXPECT_EQ(desktop->windowOrder().front(), testing::editorWindow);

    // Focus moving to another window leaves the field behind.
    EXPECT_EQ(desktop->setAttributeValue(*desktop->windowElement(11), "AXMain", true), axstatus::success);
    EXPECT_EQ(desktop->focusedWindowId(editorPid), "other");
    EXPECT_FALSE(desktop->focusedElementId(editorPid));
}

TEST(SimulatedAccessibility, HitTestingFindsTheDeepestElementOfTheFrontWindow) {
    // The middle group has no frame of its own. It must not hide the button inside it, which
    // covers x 150 to 190 and y 150 to 170 on screen.
    auto description = editorDesktop({element("AXGroup").named("panel").at(0, 0, 300, 300).child(
        element("AXGroup").child(element("AXButton").named("deep").at(50, 50, 40, 20)))});
    WindowDescription cover;
    cover.id = "cover";
    cover.number = 12;
    cover.bounds = makeRect(400, 100, 300, 300);
    // The window's root element gets its own id here, yet a hit on the window must still equal the
    // handle looked up by window number.
    cover.element.named("cover.root");
    description.applications[0].windows.insert(description.applications[0].windows.begin(), cover);
    auto desktop = SimulatedDesktop::make(description);
    const auto systemWide = desktop->createSystemWide();

    EXPECT_EQ(*desktop->copyElementAtPosition(systemWide, 160, 160).value, *desktop->element("deep"));
    // This point lies inside the panel, which reaches from 100 to 400 both ways, but below the
    // button, so the panel itself is the deepest match.
    EXPECT_EQ(*desktop->copyElementAtPosition(systemWide, 120, 380).value, *desktop->element("panel"));
    // Where the cover window overlaps the editor, the cover answers.
    EXPECT_EQ(*desktop->copyElementAtPosition(systemWide, 500, 200).value, *desktop->windowElement(12));
    // No window covers this point: the editor ends at (700, 500) and the cover at (700, 400). The
    // call fails instead of returning some default element.
    EXPECT_FALSE(desktop->copyElementAtPosition(systemWide, 1000, 800).ok());
}

TEST(SimulatedAccessibility, UntrustedProcessesAreRefusedUntilTheGrantArrives) {
    auto description = editorDesktop({textField("field", "x")});
    // The count of 2 is the number of probes that still answer no, so the third one is the first
    // to say yes.
    description.accessibility = PermissionDescription{PermissionDescription::Kind::grantedAfterProbes, 2};
    auto desktop = SimulatedDesktop::make(description);
    // Looking an element up by id works without permission; only the calls made through the handle
    // are refused.
    const auto field = *desktop->element("field");

    EXPECT_EQ(desktop->copyAttributeValue(field, "AXValue").status, axstatus::apiDisabled);
    EXPECT_FALSE(desktop->isProcessTrusted());
    EXPECT_FALSE(desktop->isProcessTrusted());
    EXPECT_TRUE(desktop->isProcessTrusted());
    // The refused read above did not count as a probe, so the three isProcessTrusted calls give
    // exactly 3.
    EXPECT_EQ(desktop->accessibilityProbeCount(), 3);
    EXPECT_TRUE(desktop->copyAttributeValue(field, "AXValue").ok());
}

TEST(SimulatedAccessibility, WebContentAppearsOnlyWithManualAccessibility) {
    auto description = editorDesktop({element("AXWebArea").named("web").child(element("AXLink").named("link"))});
    // While this is set, the web area itself can be found but its children read as empty, until
    // the application's AXManualAccessibility attribute is set to true.
    description.applications[0].requiresManualAccessibility = true;
    auto desktop = SimulatedDesktop::make(description);
    const auto web = *desktop->element("web");

    EXPECT_TRUE(children(*desktop, web).empty());
    // The switch belongs to the application element, not to the web area. The handle taken earlier
    // stays valid and shows the link afterwards.
    EXPECT_EQ(desktop->setAttributeValue(desktop->createApplication(editorPid), "AXManualAccessibility", true),
              axstatus::success);
    EXPECT_EQ(children(*desktop, web), std::vector<AXElement>{*desktop->element("link")});
}

TEST(SimulatedAccessibility, CallsAreCountedPerElementAndAttribute) {
    auto desktop = editor({textField("field", "x")});
    const auto field = *desktop->element("field");
    desktop->copyAttributeValue(field, "AXValue");
    desktop->copyAttributeValue(field, "AXValue");
    desktop->copyAttributeValue(field, "AXTitle");
    desktop->copyAttributeNames(field);
    // Asking whether an attribute can be set is counted under its own kind of call, so it does not
    // raise the number of AXValue reads checked below.
    desktop->isAttributeSettable(field, "AXValue");
    // Peeking is for tests and is not counted.
    desktop->peekAttribute("field", "AXValue");

    EXPECT_EQ(desktop->callCount(field, AXCall::copyAttributeValue, "AXValue"), 2u);
    EXPECT_EQ(desktop->callCount(field, AXCall::copyAttributeValue, "AXTitle"), 1u);
    EXPECT_EQ(desktop->callCount(field, AXCall::copyAttributeNames), 1u);
    EXPECT_EQ(desktop->callCount(AXCall::copyAttributeValue), 3u);
    // Three value reads, one list of names and one settable question make five; the peek adds
    // nothing.
    EXPECT_EQ(desktop->totalCallCount(), 5u);
    desktop->resetCallCounts();
    EXPECT_EQ(desktop->totalCallCount(), 0u);
}

TEST(SimulatedAccessibility, UnknownProcessesAnswerNothing) {
    auto desktop = editor({});
    // Making a handle for an unknown process works, and it even gives back its process id. The
    // failure shows only when an attribute is read through it.
    const auto ghost = desktop->createApplication(99999);
    EXPECT_EQ(desktop->copyAttributeValue(ghost, "AXWindows").status, axstatus::cannotComplete);
    EXPECT_EQ(*desktop->getPid(ghost).value, 99999);
}

} // namespace
} // namespace quillonix::platform::simulated
