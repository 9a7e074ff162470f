#pragma once

#include "platform/PixelImage.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::testing {

// A private X server (Xvfb) for one test suite, and the real executable
// started on it. Every process started here is killed by pid when its owner
// goes, also when a test fails half way.
class XvfbServer {
public:
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server did not start, with the reason in `failure()`.
    const std::string& display() const { return display_; }
    const std::string& failure() const { return failure_; }

    // The whole screen as RGBA.
    platform::PixelImage screenshot() const;
    // A press and release of the first mouse button at a point of the screen.
    void click(int x, int y) const;
    // Asks the top-level window with this title to close, as a window
    // manager's close button does.
    bool requestClose(const std::string& title) const;

private:
    int pid_ = -1;
    std::string display_;
    std::string failure_;
};

// A plain grey window standing in on the screen for a window that only the
// simulated desktop knows, so that screenshots show what the panel follows.
class PlaceholderWindow {
public:
    PlaceholderWindow(const XvfbServer& server, int x, int y, int width, int height);
    ~PlaceholderWindow();
    PlaceholderWindow(const PlaceholderWindow&) = delete;
    PlaceholderWindow& operator=(const PlaceholderWindow&) = delete;

    static constexpr int grey = 0x80;

private:
    void* display_ = nullptr;
};

class OnboardingProcess {
public:
    // Runs the executable with `arguments` on the display, on the desktop
    // file, writing its widget report to a fresh file.
    OnboardingProcess(const XvfbServer& server, const std::string& desktopFile,
                      const std::vector<std::string>& arguments);
    ~OnboardingProcess();
    OnboardingProcess(const OnboardingProcess&) = delete;
    OnboardingProcess& operator=(const OnboardingProcess&) = delete;

    // The latest report that satisfies `accept`, waiting up to `timeout`;
    // nothing when none did in time.
    std::optional<nlohmann::json> waitForReport(const std::function<bool(const nlohmann::json&)>& accept,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The exit status once the process has ended by itself within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    std::string standardError() const;

private:
    int pid_ = -1;
    std::string directory_;
    std::optional<int> status_;
};

// The window of a report with this title, or nothing.
std::optional<nlohmann::json> reportedWindow(const nlohmann::json& report, const std::string& title);

// Writes the image as a PNG into the suite's screenshot folder (under the
// temporary directory) and answers the file's path.
std::string saveScreenshot(const platform::PixelImage& image, const std::string& name);

} // namespace quillonix::testing
