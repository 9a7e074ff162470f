#pragma once

// What the real-desktop benchmarks do to the throw-away desktop's windows,
// and the load they print beside their figures.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace quillonix::bench {

// Gives a window the size the slow figures were first taken at (most of a
// 1920 x 1080 screen), so that the tree has as many showing objects.
inline void enlarge(std::uint32_t window, unsigned width, unsigned height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XMoveResizeWindow(display, window, 0, 0, width, height);
    XSync(display, False);
    XCloseDisplay(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// The load average, printed with the figures: they mean little on a busy
// machine.
inline std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

} // namespace quillonix::bench
