/*
 * Builds the desktop that the platform tests share: one application, one window and one screen,
 * with the test supplying the window's content. A test that needs more takes the plain
 * description, edits it and makes the desktop itself; otherwise the shortcut does both steps at
 * once.
 */
#pragma once

#include "platform/simulated/DesktopDescription.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <memory>
#include <string>
#include <vector>

namespace quillonix::platform::simulated::testing {

inline constexpr int editorPid = 500;
inline constexpr std::uint32_t editorWindow = 10;

// An editor application with one window at (100, 100), 600 by 400 points,
// holding `children`, on one 1440 by 900 screen.
inline DesktopDescription editorDesktop(std::vector<ElementDescription> children, std::string focusedElement = {}) {
    WindowDescription window;
    window.id = "editor.main";
    window.number = editorWindow;
    window.title = "Draft";
    window.bounds = makeRect(100, 100, 600, 400);
    window.element.children = std::move(children);
    ApplicationDescription application;
    application.name = "Editor";
    application.bundleId = "com.example.editor";
    application.pid = editorPid;
    application.focusedElement = std::move(focusedElement);
    application.windows.push_back(std::move(window));
    DesktopDescription desktop;
    // The visible frame starts 25 points down and is 875 high, so it ends at the screen's bottom
    // edge, 900. The scale of 2.0 turns the 600 by 400 window into an image of 1200 by 800 pixels.
    desktop.screens.push_back(ScreenDescription{makeRect(0, 0, 1440, 900), makeRect(0, 25, 1440, 875), 2.0, 1});
    desktop.applications.push_back(std::move(application));
    return desktop;
}

inline std::shared_ptr<SimulatedDesktop> editor(std::vector<ElementDescription> children,
                                                std::string focusedElement = {}) {
    return SimulatedDesktop::make(editorDesktop(std::move(children), std::move(focusedElement)));
}

inline ElementDescription textField(const std::string& id, const std::string& value) {
    // In the editor window this frame covers x 110 to 310 and y 110 to 134 on screen.
    return element("AXTextField").named(id).value(value).at(10, 10, 200, 24);
}

} // namespace quillonix::platform::simulated::testing
