/*
 * Describes the simulated desktop that an ActionTest is built from, and reads a run back in a form
 * that tests can compare. pointerDesktop assembles the windows from small builders and scripts
 * what a press does: succeed, answer failure, bring Finder forward or close a window. A test then
 * asks elementIndex for the number its request needs, runs the request and reads the mouse log
 * with postedMouseEvents. Ids serve lookups on the simulated desktop, while titles are what
 * elementIndex finds in the reply text.
 */
#pragma once

// The desktop the pointer-action tests share: Notes (pid 500) in front with
// a window of buttons and scroll areas and a second, empty window; Finder
// (pid 600) with a window to the right of Notes; Single (pid 700) whose only
// window closes when its button is pressed.

#include "ActionTest.h"

#include "platform/simulated/DesktopDescription.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillonix::testing {

inline constexpr int notesPid = 500;
inline constexpr int finderPid = 600;
inline constexpr int singlePid = 700;
inline constexpr std::uint32_t notesWindow = 11;
inline constexpr std::uint32_t secondNotesWindow = 12;
inline constexpr std::uint32_t finderWindow = 21;
// Top-left corner of the Notes window on screen.
inline constexpr double notesX = 300;
inline constexpr double notesY = 200;

// Sets neither a frame nor an action; callers chain at() and action() where a test needs them. The
// frameless button below depends on this, because its click must fail for want of a frame.
inline platform::simulated::ElementDescription button(const std::string& id, const std::string& title) {
    return platform::simulated::element("AXButton").named(id).title(title);
}

inline platform::simulated::ElementDescription scrollArea(const std::string& id, const std::string& label) {
    auto area = platform::simulated::element("AXScrollArea").named(id).description(label);
    area.scroll = platform::simulated::ScrollDescription{2000, 0, 0, 0};
    return area;
}

inline platform::simulated::WindowDescription pointerWindow(std::string id, std::uint32_t number, std::string title,
                                                            platform::Rect bounds) {
    platform::simulated::WindowDescription window;
    window.id = std::move(id);
    window.number = number;
    window.title = std::move(title);
    window.bounds = bounds;
    window.element.role = "AXWindow";
    return window;
}

inline platform::simulated::DesktopDescription pointerDesktop() {
    using namespace platform::simulated;
    using platform::axstatus::failure;

    // Element frames are relative to the window: a button at (10, 10, 80, 30) has its centre at
    // (50, 25), which is (350, 225) on screen. Tests write such sums out as numbers, so moving
    // this window or its buttons breaks their expected events. The four windows do not overlap, so
    // a point lies in one window at most.
    auto notesMain = pointerWindow("n1", notesWindow, "Notes", platform::makeRect(notesX, notesY, 600, 400));
    // The buttons steer a click into different branches. Confirm First lists AXConfirm ahead of
    // AXPress, Lower Case spells its action in small letters, Refusing lists two actions that both
    // answer failure, and Switcher and Closer change the desktop while the click is still being
    // handled.
    notesMain.element.child(button("press", "Press Me").at(10, 10, 80, 30).action("AXPress"))
        .child(button("confirm", "Confirm First").at(100, 10, 80, 30).action("AXConfirm").action("AXPress"))
        .child(button("lower", "Lower Case").at(190, 10, 80, 30).action("axpress"))
        .child(button("open", "Open Only").at(280, 10, 80, 30).action("AXOpen"))
        .child(button("menu", "Menu Button").at(370, 10, 80, 30).action("AXPress").action("AXShowMenu"))
        .child(button("refusing", "Refusing").at(460, 10, 80, 30).action("AXPress", {}, failure).action(
            "AXShowMenu", {}, failure))
        .child(button("frameless", "Frameless"))
        .child(button("switcher", "Switcher").at(10, 60, 80, 30).action("AXPress", {ActivateEffect{finderPid}}))
        .child(button("closer", "Closer").at(100, 60, 80, 30).action("AXPress", {CloseWindowEffect{""}}))
        .child(scrollArea("pages", "Pages")
                   .at(10, 100, 300, 200)
                   .action("AXScrollDownByPage")
                   .action("AXScrollUpByPage")
                   .child(element("AXStaticText").named("pageText").value("First line").at(10, 100, 300, 20)))
        .child(scrollArea("lowerPages", "Lower Pages").at(320, 100, 270, 200).action("axscrolldownbypage"))
        // Taller than the window, as a long table on a web page.
        .child(scrollArea("tall", "Tall Table")
                   .at(10, 310, 300, 1000)
                   .child(element("AXStaticText").named("firstRow").value("Row 1").at(10, 310, 300, 20)));
    auto notesSecond = pointerWindow("n2", secondNotesWindow, "Second", platform::makeRect(300, 650, 400, 300));
    ApplicationDescription notes;
    notes.name = "Notes";
    notes.bundleId = "com.example.notes";
    notes.pid = notesPid;
    // The list copies the windows, so children have to be added before this point. The second
    // window is what Notes has left once Closer has closed the first.
    notes.windows = {notesMain, notesSecond};

    // Covers x 1000 to 1400 and y 200 to 500 on screen; the fence test aims at (1100, 300) to hit
    // it and at (1600, 300) to miss it.
    auto finderMain = pointerWindow("f1", finderWindow, "Home", platform::makeRect(1000, 200, 400, 300));
    finderMain.element.child(button("finderButton", "Finder Button").at(10, 10, 80, 30).action("AXPress"));
    ApplicationDescription finder;
    finder.name = "Finder";
    finder.bundleId = "com.example.finder";
    finder.pid = finderPid;
    finder.windows = {finderMain};

    auto singleMain = pointerWindow("s1", 31, "Single", platform::makeRect(100, 100, 150, 150));
    singleMain.element.child(
        button("closeMe", "Close Me").at(10, 10, 80, 30).action("AXPress", {CloseWindowEffect{""}}));
    ApplicationDescription single;
    single.name = "Single";
    single.bundleId = "com.example.single";
    single.pid = singlePid;
    single.windows = {singleMain};

    DesktopDescription desktop;
    desktop.screens.push_back(
        ScreenDescription{platform::makeRect(0, 0, 1920, 1080), platform::makeRect(0, 25, 1920, 1055), 2.0, 1});
    desktop.applications = {notes, finder, single};
    desktop.frontmostPid = notesPid;
    return desktop;
}

// The number getAppState gives the element whose line shows `title`.
inline int elementIndex(ActionTest& test, const std::string& app, const std::string& title) {
    // The app name is pasted in unescaped, so it must hold no quote or backslash.
    const nlohmann::json state = test.run("getAppState", R"({"app":")" + app + R"(","noScreenshot":true})");
    std::istringstream lines(state.at("snapshot").at("treeText").get<std::string>());
    for (std::string line; std::getline(lines, line);) {
        // The first line containing the text wins, even inside a longer title: "Pages" also occurs
        // in "Lower Pages".
        if (line.find(title) == std::string::npos) continue;
        // Skips leading tabs; stoi then stops at the first character that is not a digit, so two
        // tabs, 7 and more text give 7.
        const std::size_t digits = line.find_first_not_of('\t');
        return std::stoi(line.substr(digits));
    }
    throw std::invalid_argument("no element titled " + title + " in\n" +
                                state.at("snapshot").at("treeText").get<std::string>());
}

// A posted mouse event as the tests compare it: everything a recipient sees,
// and the process it was posted to (none: the system).
struct PostedMouseEvent {
    platform::MouseEventType type;
    double x;
    double y;
    std::int64_t clickState;
    std::uint64_t flags;
    int button;
    std::optional<int> pid;
    bool operator==(const PostedMouseEvent&) const = default;
};

inline std::vector<PostedMouseEvent> postedMouseEvents(ActionTest& test) {
    std::vector<PostedMouseEvent> events;
    for (const auto& entry : test.desktop().postedEvents()) {
        if (entry.event.kind != platform::EventKind::mouse) {
            // Throwing keeps a stray key event from going unnoticed, which the modifier tests rely
            // on.
            throw std::logic_error("a posted event is not a mouse event");
        }
        events.push_back({entry.event.mouseType, entry.event.location.x, entry.event.location.y,
                          entry.event.clickState, entry.event.flags, entry.event.mouseButton, entry.pid});
    }
    return events;
}

} // namespace quillonix::testing
