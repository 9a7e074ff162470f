/*
 * Checks what synthetic keyboard, mouse and scroll events do to a simulated desktop and what its
 * event log keeps of them. Events are created through the desktop, adjusted, and then posted
 * either to the system-wide tap or to one process; creating an event changes nothing but the log.
 * Keys act on the focused field, while clicks and scrolling act on what lies under the event's
 * point.
 */
#include "PlatformTestDesktop.h"

#include <gtest/gtest.h>

namespace quillonix::platform::simulated {
namespace {

using testing::editor;
using testing::editorDesktop;
using testing::editorPid;
using testing::textField;

// Sends one UTF-16 unit as a key press and release, with the text carried by the event and not by
// the key code. A character outside the basic plane needs two calls, one for each half. A failed
// ASSERT leaves this helper only, and the calling test goes on.
void typeUnit(SimulatedDesktop& desktop, char16_t unit) {
    for (bool down : {true, false}) {
        auto event = desktop.createKeyboardEvent(std::nullopt, 0, down);
        ASSERT_TRUE(event);
        setUnicodeUnit(*event, unit);
        desktop.post(hidEventTap, *event);
    }
}

void pressKey(SimulatedDesktop& desktop, std::uint16_t keyCode, std::uint64_t flags) {
    for (bool down : {true, false}) {
        auto event = desktop.createKeyboardEvent(std::nullopt, keyCode, down);
        ASSERT_TRUE(event);
        // Flags are set on the release as well as on the press, so both events describe the same
        // combination.
        setFlags(*event, flags);
        desktop.post(hidEventTap, *event);
    }
}

// Moves to the point, presses and releases, in that order. Button 0 is the left one, and other
// values are sent as right-button events.
void click(SimulatedDesktop& desktop, Point point, int button = 0) {
    const auto source = desktop.createSource(eventSourceStateCombinedSession);
    const auto down = button == 0 ? MouseEventType::leftMouseDown : MouseEventType::rightMouseDown;
    const auto up = button == 0 ? MouseEventType::leftMouseUp : MouseEventType::rightMouseUp;
    for (auto type : {MouseEventType::mouseMoved, down, up}) {
        auto event = desktop.createMouseEvent(source, type, point, button);
        ASSERT_TRUE(event);
        // The click state is 1 for the press and release of a single click, and 0 for the move,
        // which is not part of a click.
        setIntegerValueField(*event, mouseEventClickStateField, type == MouseEventType::mouseMoved ? 0 : 1);
        desktop.post(hidEventTap, *event);
    }
}

TEST(SimulatedInput, TypedUnitsInsertAtTheSelectionCountedInUtf16) {
    auto desktop = editor({textField("field", "abcdefg")}, "field");
    // The range {2, 3} covers "cde". The first typed unit replaces it and the rest follow at the
    // caret, which ends at 2 + 1 + 2 = 5.
    ASSERT_EQ(desktop->setAttributeValue(*desktop->element("field"), "AXSelectedTextRange", AXRange{2, 3}),
              axstatus::success);
    for (char16_t unit : std::u16string(u"é😀")) {
        typeUnit(*desktop, unit);
    }
    EXPECT_EQ(desktop->peekText("field"), "abé😀fg");
    // One unit for é, two for the emoji.
    EXPECT_EQ(std::get<AXRange>(*desktop->peekAttribute("field", "AXSelectedTextRange")), (AXRange{5, 0}));
}

TEST(SimulatedInput, KeyCombinationsEditTheFocusedField) {
    auto description = editorDesktop({textField("field", "draft"), textField("other", "")}, "field");
    // The pasteboard holds raw bytes under a type name, so the paste below has to turn them into
    // the text "XY".
    description.pasteboard = {PasteboardItem{{PasteboardEntry{pasteboardTypeString, std::vector<std::uint8_t>{'X', 'Y'}}}}};
    // The application's own shortcut is written as text, while the test sends a key code and
    // flags. The two meet only if code 31 with command and shift resolves to this string.
    description.applications[0].keyBindings.push_back({"cmd+shift+o", {FocusEffect{"other"}}});
    auto desktop = SimulatedDesktop::make(description);

    pressKey(*desktop, 0, eventflags::command);  // select all
    EXPECT_EQ(std::get<AXRange>(*desktop->peekAttribute("field", "AXSelectedTextRange")), (AXRange{0, 5}));
    pressKey(*desktop, 9, eventflags::command);  // paste over the selection
    EXPECT_EQ(desktop->peekText("field"), "XY");
    pressKey(*desktop, 51, 0);  // backspace
    EXPECT_EQ(desktop->peekText("field"), "X");
    // The caret stands after the X left by the backspace, so the capital B is appended. The shift
    // flag alone makes it a capital.
    pressKey(*desktop, 11, eventflags::shift);  // a key without a Unicode string types its character
    EXPECT_EQ(desktop->peekText("field"), "XB");
    pressKey(*desktop, 31, eventflags::command | eventflags::shift);
    EXPECT_EQ(desktop->focusedElementId(editorPid), "other");
}

TEST(SimulatedInput, AClickPressesTheElementUnderThePointAndBringsItsWindowForward) {
    auto description = editorDesktop({element("AXButton").named("go").at(50, 50, 80, 30).action(
                                          "AXPress", {SetAttributeEffect{"status", "AXValue", std::string("went")}}),
                                      element("AXStaticText").named("status").value("idle"),
                                      textField("field", "")});
    ApplicationDescription front;
    front.name = "Front";
    front.pid = 600;
    WindowDescription frontWindow;
    frontWindow.number = 20;
    // This window lies to the right of the editor's, so it is in front without covering the
    // button.
    frontWindow.bounds = makeRect(800, 100, 300, 300);
    front.windows.push_back(frontWindow);
    description.applications.push_back(front);
    description.frontmostPid = 600;
    auto desktop = SimulatedDesktop::make(description);

    // The button covers x 150 to 230 and y 150 to 180 on screen, so this is its centre. The click
    // must run the press action, activate the editor in place of process 600 and raise its window.
    click(*desktop, Point{190, 165});
    EXPECT_EQ(desktop->peekText("status"), "went");
    EXPECT_EQ(desktop->frontmostPid(), editorPid);
    EXPECT_EQ(desktop->windowOrder().front(), testing::editorWindow);

    click(*desktop, Point{120, 120});  // the text field takes the focus
    EXPECT_EQ(desktop->focusedElementId(editorPid), "field");
}

TEST(SimulatedInput, WheelEventsMoveTheScrollAreaUnderThePoint) {
    auto area = element("AXScrollArea").named("area").at(0, 0, 200, 100).child(
        element("AXScrollBar").named("bar").value(realNumber(0)).at(190, 0, 10, 100));
    area.child(element("AXStaticText").named("line").value("line").at(10, 40, 100, 20));
    // The bar's value runs from 0 at the top to 1 at the end of the content. It has to follow the
    // area's offset, though the event addresses the area and not the bar.
    area.scroll = ScrollDescription{300, 200, 0, 0};
    auto desktop = editor({area});

    auto wheel = desktop->createScrollWheelEvent(std::nullopt, scrollEventUnitLine, 2, -5, 0, 0);
    ASSERT_TRUE(wheel);
    setLocation(*wheel, Point{150, 150});
    desktop->postToPid(editorPid, *wheel);

    // Five lines down move the text up by 50 points, from y 140 to 90, which is ten points for
    // each line. The bar then reads 50 / 200 = 0.25.
    EXPECT_EQ(std::get<Point>(*desktop->peekAttribute("line", "AXPosition")), (Point{110, 90}));
    EXPECT_EQ(std::get<AXNumber>(*desktop->peekAttribute("bar", "AXValue")).asDouble(), 0.25);
    // Scrolling stops at the end of the content.
    setLocation(*wheel, Point{150, 150});
    // The same event is changed and posted again. At ten points a line this asks for 10,000
    // points, far beyond the range of 200, so the bar must stop at 1.0.
    wheel->wheel1 = -1000;
    desktop->postToPid(editorPid, *wheel);
    EXPECT_EQ(std::get<AXNumber>(*desktop->peekAttribute("bar", "AXValue")).asDouble(), 1.0);
}

TEST(SimulatedInput, TheLogRecordsEveryCreationAndPostingInOrder) {
    auto description = editorDesktop({});
    // Creations are counted from 1, so the first mouse event is made and the second fails.
    description.eventFailures.mouseAt = {2};
    auto desktop = SimulatedDesktop::make(description);

    auto moved = desktop->createMouseEvent(std::nullopt, MouseEventType::mouseMoved, Point{1, 2}, 0);
    auto failed = desktop->createMouseEvent(std::nullopt, MouseEventType::leftMouseDown, Point{1, 2}, 0);
    auto key = desktop->createKeyboardEvent(std::nullopt, 55, true);
    ASSERT_TRUE(moved && key);
    EXPECT_FALSE(failed);
    // The flags are set after creation, so finding them in the posted entry shows that the log
    // records the event as it was when posted.
    setFlags(*key, eventflags::command);
    desktop->post(hidEventTap, *key);
    desktop->postToPid(editorPid, *moved);

    const auto log = desktop->eventLog();
    // Three attempts at creation, one of them failed, and two postings give five entries. The key
    // was posted before the mouse event, although it was created after it.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].stage, EventLogEntry::Stage::created);
    EXPECT_EQ(log[1].stage, EventLogEntry::Stage::creationFailed);
    EXPECT_EQ(log[1].event.mouseType, MouseEventType::leftMouseDown);
    EXPECT_EQ(log[3].stage, EventLogEntry::Stage::posted);
    EXPECT_EQ(log[3].event.flags, eventflags::command);
    EXPECT_EQ(log[3].event.keyCode, 55);
    EXPECT_TRUE(log[3].event.keyDown);
    // An event sent to the tap has no target process, so its entry holds no pid.
    EXPECT_FALSE(log[3].pid);
    EXPECT_EQ(log[4].pid, editorPid);
    EXPECT_EQ(desktop->postedEvents().size(), 2u);
}

TEST(SimulatedInput, FailingEventSourcesAndKindsReturnNothing) {
    auto description = editorDesktop({});
    description.eventFailures.source = true;
    description.eventFailures.allScroll = true;
    auto desktop = SimulatedDesktop::make(description);
    EXPECT_FALSE(desktop->createSource(eventSourceStateCombinedSession));
    EXPECT_FALSE(desktop->createScrollWheelEvent(std::nullopt, scrollEventUnitLine, 2, 1, 0, 0));
    // A missing event source does not prevent creation: the key event is made without one, and the
    // scroll failure does not spread to other kinds.
    EXPECT_TRUE(desktop->createKeyboardEvent(std::nullopt, 0, true));
}

} // namespace
} // namespace quillonix::platform::simulated
