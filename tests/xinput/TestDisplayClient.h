#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace quillonix::testing {

// A plain Xlib client of the test display, playing the user and the other
// applications.
struct TestDisplayClient {
    Display* display = nullptr;
    // Windows of other clients can go at any time; their errors are ignored.
    explicit TestDisplayClient(const std::string& name);
    ~TestDisplayClient() {
        if (display) XCloseDisplay(display);
    }
    TestDisplayClient(const TestDisplayClient&) = delete;
    TestDisplayClient& operator=(const TestDisplayClient&) = delete;

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    // The window the window manager calls active, when it has one.
    std::optional<Window> activeWindow() const;
    // The UTF-8 title of a client window.
    std::string title(Window window) const;
    // Waits until the active window carries this title.
    std::optional<Window> waitForActiveWindow(const std::string& title, std::chrono::milliseconds timeout) const;
    // The window's origin in root coordinates.
    std::pair<int, int> origin(Window window) const;
};

} // namespace quillonix::testing
