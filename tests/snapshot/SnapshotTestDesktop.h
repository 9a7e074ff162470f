#pragma once

#include "platform/simulated/DesktopDescription.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "snapshot/TreeRenderer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::testing {

inline constexpr int testPid = 4242;
inline constexpr std::uint32_t testWindowNumber = 7;
// Away from the origin so that local frames are visibly relative.
inline const platform::Rect testWindowBounds = platform::makeRect(100, 50, 800, 600);

// A desktop with one application whose only window has `windowElement` as
// its accessibility element.
inline std::shared_ptr<platform::simulated::SimulatedDesktop> desktopWithWindow(
    platform::simulated::ElementDescription windowElement, std::string focusedElement = {}) {
    using namespace platform::simulated;
    WindowDescription window;
    window.id = "main";
    window.number = testWindowNumber;
    window.title = "Main";
    window.bounds = testWindowBounds;
    window.element = std::move(windowElement);
    ApplicationDescription application;
    application.name = "Test App";
    application.bundleId = "com.example.test";
    application.pid = testPid;
    application.windows.push_back(std::move(window));
    application.focusedElement = std::move(focusedElement);
    DesktopDescription desktop;
    ScreenDescription screen;
    screen.frame = platform::makeRect(0, 0, 1920, 1080);
    screen.visibleFrame = platform::makeRect(0, 25, 1920, 1055);
    desktop.screens.push_back(screen);
    desktop.applications.push_back(std::move(application));
    desktop.frontmostPid = testPid;
    return SimulatedDesktop::make(std::move(desktop));
}

struct RenderedWindow {
    std::unique_ptr<TreeRenderer> renderer;
    std::string text;  // the lines joined with line feeds
};

// Renders a window the way an observation does: the focused element read
// from the application first, then one walk from the window element.
inline RenderedWindow renderWindow(platform::simulated::SimulatedDesktop& desktop, bool compactBrowserTabs = false,
                                   int pid = testPid, std::uint32_t windowNumber = testWindowNumber) {
    std::optional<platform::AXElement> focused;
    platform::AXResult<platform::AttributeValue> focusedValue =
        desktop.copyAttributeValue(desktop.createApplication(pid), "AXFocusedUIElement");
    if (focusedValue.ok()) {
        if (const auto* element = std::get_if<platform::AXElement>(&*focusedValue.value)) {
            focused = *element;
        }
    }
    RenderedWindow rendered;
    std::optional<platform::AXElement> window = desktop.windowElement(windowNumber);
    rendered.renderer = std::make_unique<TreeRenderer>(desktop, focused, compactBrowserTabs);
    if (window) {
        rendered.renderer->render(*window, 0, {});
    }
    for (const std::string& line : rendered.renderer->lines()) {
        rendered.text += line;
        rendered.text += '\n';
    }
    return rendered;
}

} // namespace quillonix::testing
