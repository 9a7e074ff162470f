#pragma once

// A small desktop for keyboard, text and paste tests: a "Notes" application
// whose window holds the given elements, and an "Other" application whose
// window lies exactly over it once it is brought to the front.

#include "ActionTest.h"

#include "platform/simulated/DesktopDescription.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace quillonix::testing {

inline constexpr int notesPid = 500;
inline constexpr int otherPid = 600;
inline constexpr std::uint32_t notesWindow = 10;

inline platform::simulated::DesktopDescription keyboardDesktop(
    std::vector<platform::simulated::ElementDescription> children, std::string focusedElement = {}) {
    using namespace platform::simulated;
    auto application = [](std::string name, int pid, std::uint32_t number) {
        WindowDescription window;
        window.id = name + ".main";
        window.number = number;
        window.title = name;
        window.bounds = platform::makeRect(100, 100, 600, 400);
        ApplicationDescription app;
        app.name = std::move(name);
        app.bundleId = "com.example." + app.name;
        app.pid = pid;
        app.windows.push_back(std::move(window));
        return app;
    };
    DesktopDescription desktop;
    desktop.screens.push_back(ScreenDescription{platform::makeRect(0, 0, 1440, 900),
                                                platform::makeRect(0, 25, 1440, 875), 1.0, 1});
    desktop.applications.push_back(application("Notes", notesPid, notesWindow));
    desktop.applications[0].windows[0].element.children = std::move(children);
    desktop.applications[0].focusedElement = std::move(focusedElement);
    desktop.applications.push_back(application("Other", otherPid, 20));
    desktop.frontmostPid = notesPid;
    return desktop;
}

inline platform::simulated::ElementDescription textField(const std::string& id, const std::string& value) {
    return platform::simulated::element("AXTextField").named(id).description(id).value(value).at(10, 10, 300, 24);
}

inline platform::simulated::ElementDescription passwordField(const std::string& id, const std::string& value) {
    return textField(id, value).attribute("AXSubrole", std::string("AXSecureTextField"));
}

// A posted keyboard event reduced to what the receiver acts on.
struct PostedKey {
    std::uint16_t keyCode = 0;
    bool down = false;
    std::uint64_t flags = 0;
    char16_t unit = 0;  // 0: none
    bool operator==(const PostedKey&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PostedKey& key) {
    return out << "{" << key.keyCode << (key.down ? " down" : " up") << " flags 0x" << std::hex << key.flags
               << " unit 0x" << static_cast<unsigned>(key.unit) << std::dec << "}";
}

// Keyboard events posted to the system tap, without a source; anything else
// posted fails the test.
inline std::vector<PostedKey> postedKeys(platform::simulated::SimulatedDesktop& desktop) {
    std::vector<PostedKey> keys;
    for (const auto& entry : desktop.postedEvents()) {
        EXPECT_EQ(entry.event.kind, platform::EventKind::keyboard);
        EXPECT_FALSE(entry.event.hasSource);
        EXPECT_FALSE(entry.pid.has_value());
        keys.push_back({entry.event.keyCode, entry.event.keyDown, entry.event.flags,
                        entry.event.unicodeUnit.value_or(char16_t{0})});
    }
    return keys;
}

} // namespace quillonix::testing
