/*
 * Builds small simulated desktops for the window tests. The three functions return plain
 * descriptions that nest: windows go into an application, applications into a desktop. A test may
 * still change the finished description; WindowTestPlatform then takes it over and turns it into a
 * running platform, with a clock that moves without real waiting.
 */
#pragma once

#include "platform/simulated/DesktopDescription.h"
#include "platform/simulated/SimulatedClock.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::testing {

// A simulated platform on virtual time, built from a description, with the
// clock kept at hand so tests can read how long the code paused.
struct WindowTestPlatform {
    // The members are initialised in the order of their declaration, so `clock` must stay declared
    // before `platform`: it is created first and then handed over to the unique_ptr inside the
    // platform. The raw pointer is valid as long as the platform lives.
    explicit WindowTestPlatform(platform::simulated::DesktopDescription description)
        : clock(new platform::simulated::SimulatedClock),
          platform(platform::simulated::SimulatedDesktop::make(std::move(description)),
                   std::unique_ptr<platform::Clock>(clock)) {}

    platform::simulated::SimulatedDesktop& desktop() { return platform.desktop(); }

    platform::simulated::SimulatedClock* clock;  // owned by `platform`
    platform::simulated::SimulatedPlatform platform;
};

inline platform::simulated::WindowDescription testWindow(std::string id, std::uint32_t number,
                                                         std::optional<std::string> title, platform::Rect bounds) {
    platform::simulated::WindowDescription window;
    window.id = std::move(id);
    window.number = number;
    window.title = std::move(title);
    window.bounds = bounds;
    // Without this role the window would not count as usable in window selection.
    window.element.role = "AXWindow";
    return window;
}

inline platform::simulated::ApplicationDescription testApplication(
    std::string name, std::optional<std::string> bundleId, int pid,
    std::vector<platform::simulated::WindowDescription> windows = {}) {
    platform::simulated::ApplicationDescription application;
    application.name = std::move(name);
    application.bundleId = std::move(bundleId);
    application.pid = pid;
    application.windows = std::move(windows);
    return application;
}

// One 1920 x 1080 screen, both permissions granted, the applications given
// with the first one frontmost.
inline platform::simulated::DesktopDescription testDesktop(
    std::vector<platform::simulated::ApplicationDescription> applications) {
    platform::simulated::DesktopDescription desktop;
    // The second rectangle leaves out the top 25 points: 25 + 1055 = 1080.
    desktop.screens.push_back(platform::simulated::ScreenDescription{
        platform::makeRect(0, 0, 1920, 1080), platform::makeRect(0, 25, 1920, 1055), 2.0, 1});
    // Reads the pid before the vector is moved away on the next line. An empty list leaves
    // frontmostPid at its default.
    if (!applications.empty()) desktop.frontmostPid = applications.front().pid;
    desktop.applications = std::move(applications);
    return desktop;
}

} // namespace quillonix::testing
