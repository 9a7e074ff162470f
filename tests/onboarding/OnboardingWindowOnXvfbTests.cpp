/*
 * Runs the real onboarding executable on a private X server and checks it from outside, through
 * its widget reports and through screenshots. Each test starts the process on a simulated desktop
 * file, waits for a report that satisfies a condition, and then clicks at the screen positions
 * that report gives. Pixel samples confirm that the reported windows are really drawn there. The
 * tests share one server and screen, while each has its own process, which is expected to end with
 * status 0.
 */
#include "BuildPaths.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace quillonix::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Both titles are keys for finding windows in the reports, and this one is also used to ask the X
// server to close the window.
constexpr const char* windowTitle = "Enable Quillonix Computer Use";
constexpr const char* panelTitle = "Drag Quillonix Computer Use";

// The simulated Settings window opens at 560, 200 (top-left), 780 x 560, on
// a 1920 x 1080 screen: the panel belongs 18 points inside its lower right
// corner.
constexpr int settingsX = 560;
constexpr int settingsY = 200;
constexpr int settingsWidth = 780;
constexpr int settingsHeight = 560;
// 560 + 780 - 18 - 390 = 932, where 390 is the panel's width as checked below.
constexpr int panelX = settingsX + settingsWidth - 18 - 390;
// 200 + 560 - 18 - 92 = 650, where 92 is the panel's height.
constexpr int panelY = settingsY + settingsHeight - 18 - 92;

std::string desktop(const std::string& name) {
    return std::string(QUILLONIX_TEST_FIXTURES) + "/desktops/" + name + ".json";
}

bool contains(const Json& list, const std::string& text) {
    return std::find(list.begin(), list.end(), Json(text)) != list.end();
}

std::vector<std::string> texts(const Json& window) { return window["texts"].get<std::vector<std::string>>(); }

// Gives a copy of the first button with this label that has a width, so a button without a size
// yet counts as absent. When two cards both have "Allow", the first in the report is taken.
std::optional<Json> button(const Json& window, const std::string& label) {
    for (const auto& candidate : window["buttons"]) {
        if (candidate["label"] == label && candidate["width"].get<int>() > 0) return candidate;
    }
    return std::nullopt;
}

// Whether the window is showing, optionally with exactly these texts.
std::function<bool(const Json&)> showing(const std::string& title, std::vector<std::string> expectedTexts = {}) {
    // Title and texts are captured by value because the returned function outlives the arguments.
    // An empty list of texts means that any texts will do, and otherwise their order counts too.
    return [title, expectedTexts](const Json& report) {
        const auto window = reportedWindow(report, title);
        return window && (*window)["visible"] == true && (expectedTexts.empty() || texts(*window) == expectedTexts);
    };
}

struct Shade {
    int red, green, blue;
};

// The mean colour of a small square of the screenshot.
Shade shadeAt(const platform::PixelImage& image, int x, int y, int size = 4) {
    // The point is the square's top-left corner, and the whole square must lie inside the image,
    // as nothing clips it. Pixels take four bytes, row by row: on a screen 1920 wide, the pixel at
    // 10, 2 starts at byte (2 * 1920 + 10) * 4 = 15400. Alpha is skipped.
    long sums[3] = {0, 0, 0};
    for (int dy = 0; dy < size; ++dy) {
        for (int dx = 0; dx < size; ++dx) {
            const std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(y + dy) * image.width + x + dx) * 4];
            for (int c = 0; c < 3; ++c) sums[c] += pixel[c];
        }
    }
    const int count = size * size;
    return {static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count), static_cast<int>(sums[2] / count)};
}

// The light palette's background (white level 0.94) and the black root.
bool isPanelBackground(Shade shade) {
    // White level 0.94 is about 240 in each channel, well above the limit of 200, while the
    // placeholder's grey of 128 falls below it. The spread under 12 rules out tinted colours.
    return std::min({shade.red, shade.green, shade.blue}) >= 200 &&
           std::max({shade.red, shade.green, shade.blue}) - std::min({shade.red, shade.green, shade.blue}) < 12;
}
bool isEmptyScreen(Shade shade) { return shade.red + shade.green + shade.blue == 0; }
bool isSettingsPlaceholder(Shade shade) {
    const int grey = PlaceholderWindow::grey;
    return shade.red == grey && shade.green == grey && shade.blue == grey;
}

class OnboardingWindowOnXvfb : public ::testing::Test {
protected:
    // The server starts once for the whole suite, so windows left behind by one test would still
    // be on the screen for the next.
    static void SetUpTestSuite() { server = std::make_unique<XvfbServer>(1920, 1080); }
    static void TearDownTestSuite() { server.reset(); }
    // A fatal failure here keeps the test body from running, so the bodies can rely on a working
    // display.
    void SetUp() override { ASSERT_FALSE(server->display().empty()) << server->failure(); }

    static std::unique_ptr<XvfbServer> server;
};

std::unique_ptr<XvfbServer> OnboardingWindowOnXvfb::server;

// Walks through the whole flow: two cards, a click on the first, the panel in its place, then both
// windows closed one after the other.
TEST_F(OnboardingWindowOnXvfb, PermissionsModeShowsACardPerMissingPermissionAndAllowBringsThePanel) {
    OnboardingProcess app(*server, desktop("onboarding-missing"), {"--permissions"});
    const auto report = app.waitForReport(showing(
        windowTitle, {"Enable Quillonix Computer Use", "Grant permissions so Quillonix can use apps when you ask.",
                      "Accessibility", "Read and control app interfaces", "Allow", "Screenshots",
                      "Capture windows for visual state", "Allow"}));
    ASSERT_TRUE(report) << app.standardError();
    const Json window = *reportedWindow(*report, windowTitle);
    EXPECT_EQ((*report)["windows"].size(), 1u);  // no panel until asked for
    const auto allow = button(window, "Allow");
    ASSERT_TRUE(allow);

    const auto missing = server->screenshot();
    std::cout << "screenshot: " << saveScreenshot(missing, "permissions-missing") << "\n";
    // Both cards fit the window's fixed size.
    const int left = window["x"].get<int>(), top = window["y"].get<int>();
    EXPECT_EQ(window["width"], 300);
    EXPECT_EQ(window["height"], 315);
    // Button positions are screen coordinates, so the window's top is added to its height of 315
    // before comparing. Other buttons, such as those in the title bar, are skipped.
    for (const Json& shown : window["buttons"]) {
        if (shown["label"] != "Allow") continue;
        EXPECT_LE(shown["y"].get<int>() + shown["height"].get<int>(), top + 315) << shown.dump();
    }
    // The window's left margin, half way down, and its title bar beside the
    // window buttons show its background.
    EXPECT_TRUE(isPanelBackground(shadeAt(missing, left + 4, top + 150)));
    EXPECT_TRUE(isPanelBackground(shadeAt(missing, left + 250, top + 8)));

    // "Allow" on the Accessibility card opens Settings, and the panel comes up beside it.
    server->click((*allow)["x"].get<int>() + (*allow)["width"].get<int>() / 2,
                  (*allow)["y"].get<int>() + (*allow)["height"].get<int>() / 2);
    // Waits for the position as well as for visibility, since a report may show the panel before
    // it has reached its place. The visibility test comes first because it also guarantees that
    // the panel exists before it is read.
    const auto withPanel = app.waitForReport([](const Json& candidate) {
        const auto panel = reportedWindow(candidate, panelTitle);
        return showing(panelTitle)(candidate) && (*panel)["x"] == panelX && (*panel)["y"] == panelY;
    });
    ASSERT_TRUE(withPanel) << app.standardError();
    const Json panel = *reportedWindow(*withPanel, panelTitle);
    EXPECT_EQ(texts(panel), (std::vector<std::string>{
                                "Drag Quillonix Computer Use into the list above to allow Accessibility.",
                                "Quillonix Computer Use"}));
    EXPECT_EQ(panel["width"], 390);
    EXPECT_EQ(panel["height"], 92);
    const auto assisted = server->screenshot();
    std::cout << "screenshot: " << saveScreenshot(assisted, "permissions-allow-accessibility") << "\n";
    EXPECT_TRUE(isPanelBackground(shadeAt(assisted, panelX + 382, panelY + 50)));
    // Eight points beyond the panel's right edge the screen is still black: in this test Settings
    // exists only in the simulated desktop and nothing is drawn for it.
    EXPECT_TRUE(isEmptyScreen(shadeAt(assisted, panelX + 390 + 8, panelY + 50)));

    // Closing the panel leaves the window; closing the window then ends the application.
    const auto close = button(panel, "Close");
    ASSERT_TRUE(close);
    server->click((*close)["x"].get<int>() + 9, (*close)["y"].get<int>() + 9);
    // A panel missing from the report and one reported as hidden both count as closed.
    ASSERT_TRUE(app.waitForReport([](const Json& candidate) {
        const auto panelNow = reportedWindow(candidate, panelTitle);
        return !panelNow || (*panelNow)["visible"] == false;
    }));
    // No exit status after half a second means the process is still running without its panel.
    EXPECT_EQ(app.waitForExit(500ms), std::nullopt);
    ASSERT_TRUE(server->requestClose(windowTitle));
    EXPECT_EQ(app.waitForExit(10s), 0) << app.standardError();
}

TEST_F(OnboardingWindowOnXvfb, PermissionsModeWithBothGrantedIsReadyAndDoneEndsIt) {
    OnboardingProcess app(*server, desktop("onboarding-granted"), {"--permissions"});
    // A report may be written before GTK has laid the window out (a slow
    // sanitizer build draws late); the button's size counts once it has one.
    const auto ready = showing(windowTitle, {"Computer Use is Ready", "Quillonix can use local apps when you ask.", "Done"});
    const auto report = app.waitForReport([&ready](const Json& candidate) {
        // Must come first, because the next line reads the window without checking that it was
        // found.
        if (!ready(candidate)) return false;
        const auto laidOut = button(*reportedWindow(candidate, windowTitle), "Done");
        // Stricter than the button helper, which already accepts a width of 1.
        return laidOut && (*laidOut)["width"].get<int>() > 1;
    });
    ASSERT_TRUE(report) << app.standardError();
    const auto done = button(*reportedWindow(*report, windowTitle), "Done");
    ASSERT_TRUE(done);
    EXPECT_GE((*done)["width"].get<int>(), 82);
    EXPECT_GE((*done)["height"].get<int>(), 32);
    std::cout << "screenshot: " << saveScreenshot(server->screenshot(), "permissions-ready") << "\n";

    // Half of the minimum size checked above, 82 by 32, so the click lands inside the button even
    // at its smallest.
    server->click((*done)["x"].get<int>() + 41, (*done)["y"].get<int>() + 16);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.standardError();
}

TEST_F(OnboardingWindowOnXvfb, PermissionModeShowsOnlyThePanelBesideSettingsAndEndsWithIt) {
    // Created before the process so that the panel appears on top of it, and destroyed after it,
    // as locals go in reverse order.
    const PlaceholderWindow settings(*server, settingsX, settingsY, settingsWidth, settingsHeight);
    OnboardingProcess app(*server, desktop("onboarding-missing"), {"--permission", "accessibility"});
    const auto report = app.waitForReport(showing(panelTitle));
    ASSERT_TRUE(report) << app.standardError();
    const Json panel = *reportedWindow(*report, panelTitle);
    EXPECT_EQ(panel["x"], panelX);
    EXPECT_EQ(panel["y"], panelY);
    // The main window is still in the report in this mode, but hidden, so its absence would be a
    // failure too.
    const auto window = reportedWindow(*report, windowTitle);
    ASSERT_TRUE(window);
    EXPECT_EQ((*window)["visible"], false);

    const auto shot = server->screenshot();
    std::cout << "screenshot: " << saveScreenshot(shot, "permission-accessibility") << "\n";
    EXPECT_TRUE(isPanelBackground(shadeAt(shot, panelX + 382, panelY + 50)));
    // Settings shows around the panel: left of it and below it, up to its own corner.
    EXPECT_TRUE(isSettingsPlaceholder(shadeAt(shot, panelX - 8, panelY + 50)));
    // The panel ends at 650 + 92 = 742 and Settings at 760. The sample covers rows 748 to 751,
    // inside that gap of 18.
    EXPECT_TRUE(isSettingsPlaceholder(shadeAt(shot, panelX + 300, panelY + 92 + 6)));
    // Settings ends at 560 + 780 = 1340, so a sample from 1344 falls on the bare screen.
    EXPECT_TRUE(isEmptyScreen(shadeAt(shot, settingsX + settingsWidth + 4, panelY)));

    const auto close = button(panel, "Close");
    ASSERT_TRUE(close);
    server->click((*close)["x"].get<int>() + 9, (*close)["y"].get<int>() + 9);
    // Here closing the panel is enough to end the process, unlike in the mode with the main
    // window.
    EXPECT_EQ(app.waitForExit(10s), 0) << app.standardError();
}

TEST_F(OnboardingWindowOnXvfb, PermissionModeEndsOnceTheAwaitedPermissionIsGranted) {
    // Screen Recording answers no for the whole first settled check, then yes.
    OnboardingProcess app(*server, desktop("onboarding-screen-granted-later"), {"--permission", "screen"});
    // The panel has to be seen first, or a process that quit at once would pass as well.
    ASSERT_TRUE(app.waitForReport([](const Json& report) {
        return showing(panelTitle)(report) &&
               contains((*reportedWindow(report, panelTitle))["texts"],
                        "Drag Quillonix Computer Use into the list above to allow Screenshots.");
    })) << app.standardError();
    // Nothing is clicked or closed, so the exit can come only from the process itself.
    EXPECT_EQ(app.waitForExit(15s), 0) << app.standardError();
}

} // namespace
} // namespace quillonix::testing
