// Launching, opening and screen-area screenshots on a simulated desktop: a
// quit application comes back and its window is answered; a password
// manager is never started, also as the handler of an address; the wait for
// a window is bounded; a region's PNG has the region's size.
#include "WindowTestDesktop.h"
#include "windows/PngEncodingTestSupport.h"

#include "platform/simulated/SimulatedClock.h"
#include "protocol/ProviderError.h"
#include "protocol/Request.h"
#include "windows/AppDiscovery.h"
#include "windows/AppLaunching.h"
#include "windows/ScreenAreaScreenshot.h"

#include <gtest/gtest.h>

namespace quillonix::testing {
namespace {

using nlohmann::json;

// Pastes the text unescaped into a request envelope and runs the real decoder, so the tests hand
// over parameters in the form a decoded request gives them. The text must be a complete JSON
// object; "{}" stands for no arguments.
JSONObject params(const std::string& text) {
    return decodeRequest(R"({"id":1,"method":"m","params":)" + text + "}")->params.value();
}

// Turns a refusal into one comparable string, code first, then message. A call that succeeds gives
// "no error", so a missing refusal shows up as a mismatch; exceptions of other types pass through
// and fail the test.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ProviderError& error) {
        return error.code() + ": " + error.message();
    }
    return "no error";
}

platform::simulated::DesktopDescription launcherDesktop() {
    auto editor = testApplication("Editor", "org.example.Editor", 801,
                                  {testWindow("editor.main", 81, "Untitled", platform::makeRect(100, 100, 400, 300))});
    // Makes the Editor the quit application; its pid 801 and window 81 are what a launch has to
    // answer.
    editor.terminated = true;
    auto browser = testApplication("Web Browser", "org.example.Browser", 802,
                                   {testWindow("browser.main", 82, "Start", platform::makeRect(600, 100, 500, 400))});
    // A password manager that claims web addresses.
    auto vault = testApplication("Secure Browser", "org.keepassxc.KeePassXC", 803);
    // The order matters: the browser at index 0 is the one that opens addresses, and a later test
    // swaps it with the vault at index 2.
    return testDesktop({browser, editor, vault});
}

TEST(AppLaunching, AQuitApplicationComesBackAndItsWindowIsAnswered) {
    WindowTestPlatform desktop(launcherDesktop());
    AppLaunching launching(desktop.platform);
    // The name carries spaces, lower case and a ".desktop" ending, yet must still resolve to
    // org.example.Editor.
    const json answer = launching.launchApp(params(R"({"app":"  org.example.editor.desktop "})"));
    EXPECT_EQ(answer["launched"], (json{{"id", "org.example.Editor"}, {"name", "Editor"}, {"pid", 801}}));
    EXPECT_EQ(answer["app"]["name"], "Editor");
    EXPECT_EQ(answer["window"]["id"], 81);
    EXPECT_EQ(answer["windowShown"], true);
    // By the launcher's name as well; the window was there before, so it is
    // found only when the wait ends, bounded on the platform's clock.
    const auto before = desktop.clock->now();
    // The Editor is already running after the first launch, so no new window ends the wait early
    // and the full timeout of 2 seconds passes.
    const json again = launching.launchApp(params(R"({"app":"editor","timeout":2})"));
    EXPECT_EQ(again["newWindow"], false);
    EXPECT_EQ(again["window"]["id"], 81);
    EXPECT_GE(desktop.clock->now() - before, std::chrono::seconds(2));
    EXPECT_LT(desktop.clock->now() - before, std::chrono::seconds(3));
}

TEST(AppLaunching, RefusalsComeBeforeAnythingStarts) {
    WindowTestPlatform desktop(launcherDesktop());
    AppLaunching launching(desktop.platform);
    // Each row pairs a call with its exact error text. A blocked name is echoed as it was asked
    // for, while the harmless-looking "Secure Browser" is reported by the id it resolves to. The
    // timeout of 31 lies just above the limit of 30.
    const struct {
        const char* method;
        const char* params;
        const char* error;
    } cases[] = {
        {"launchApp", R"({"app":"KeePassXC"})", "app_blocked: app 'KeePassXC' is blocked for safety"},
        {"launchApp", R"({"app":"Secure Browser"})", "app_blocked: app 'org.keepassxc.KeePassXC' is blocked for safety"},
        {"launchApp", R"({"app":"Nothing"})", "app_not_found: no application 'Nothing' in the desktop's launcher"},
        {"launchApp", R"({"app":"Editor","timeout":31})",
         "invalid_argument: timeout must be a number of seconds above 0 and at most 30"},
        {"open", R"({"target":"smb://server/share"})",
         "invalid_argument: only http, https, mailto and file addresses can be opened, not 'smb:'"},
        {"open", R"({"target":"mailto:a@example.org"})", "app_not_found: no application on this desktop opens mailto addresses"},
    };
    for (const auto& row : cases) {
        const std::string method = row.method;
        EXPECT_EQ(errorOf([&] {
                      method == "open" ? launching.open(params(row.params)) : launching.launchApp(params(row.params));
                  }),
                  row.error)
            << row.params;
    }
    // One desktop serves all the rows, so an address opened by any of them would still be listed
    // here.
    EXPECT_TRUE(desktop.desktop().openedURLs().empty());
}

TEST(AppLaunching, AnAddressOpensInTheDefaultHandlerUnlessThatIsAPasswordManager) {
    auto description = launcherDesktop();
    WindowTestPlatform desktop(description);
    AppLaunching launching(desktop.platform);
    // A plain path is accepted too: it becomes a file address, with its space written as %20.
    const json opened = launching.open(params(R"({"target":"/tmp/a page.html"})"));
    EXPECT_EQ(opened["target"], "file:///tmp/a%20page.html");
    EXPECT_EQ(opened["app"]["name"], "Web Browser");
    EXPECT_EQ(desktop.desktop().openedURLs(), std::vector<std::string>{"file:///tmp/a%20page.html"});

    // The same desktop with the password manager listed first as the browser.
    std::swap(description.applications[0], description.applications[2]);
    // The first desktop already lists an opened address, so the check for an empty list needs a
    // fresh one.
    WindowTestPlatform guarded(description);
    AppLaunching guardedLaunching(guarded.platform);
    // Web Browser is still on this desktop, but the call must be refused rather than fall back to
    // it.
    EXPECT_EQ(errorOf([&] { guardedLaunching.open(params(R"({"target":"https://example.org"})")); }),
              "app_blocked: app 'org.keepassxc.KeePassXC' is blocked for safety");
    EXPECT_TRUE(guarded.desktop().openedURLs().empty());
}

TEST(ScreenAreaScreenshot, ARegionIsAPngOfItsSizeAndTheScreenStaysWithinTheBudget) {
    WindowTestPlatform desktop(launcherDesktop());
    AppDiscovery apps(desktop.platform);
    ScreenAreaScreenshot screenshots(desktop.platform, apps);
    const json region = screenshots.take(params(R"({"app":"Web Browser","x":10,"y":20,"width":123,"height":45})"));
    // With an app named, x and y count from its window's corner: 600 + 10 = 610 and 100 + 20 =
    // 120.
    EXPECT_EQ(region["area"], (json{{"x", 610.0}, {"y", 120.0}, {"width", 123.0}, {"height", 45.0}}));
    EXPECT_EQ(region["windowId"], 82);
    const auto png = decodePng(base64Decoded(region["screenshot"]["data"].get<std::string>()));
    ASSERT_TRUE(png);
    // The simulated screen gives one pixel per point, so 123 x 45 points decode to 123 x 45
    // pixels.
    EXPECT_EQ(png->image.width, 123);
    EXPECT_EQ(png->image.height, 45);

    // Without any coordinates the whole screen is taken, 1920 points wide here.
    const json screen = screenshots.take(params("{}"));
    EXPECT_EQ(screen["area"]["width"], 1920.0);
    // The budget applies to the PNG's bytes, not to the base64 text, which is a third longer:
    // 900,000 bytes take 1,200,000 characters.
    EXPECT_LE(base64Decoded(screen["screenshot"]["data"].get<std::string>()).size(), 900'000u);

    // The four values go together: none of them means the whole screen, but three of them are
    // refused.
    EXPECT_EQ(errorOf([&] { screenshots.take(params(R"({"x":1,"y":2,"width":3})")); }),
              "invalid_argument: a screenshot area needs x, y, width and height");
    EXPECT_EQ(errorOf([&] { screenshots.take(params(R"({"x":1,"y":2,"width":0,"height":3})")); }),
              "invalid_argument: a screenshot area must be at least 1 point wide and high");
    // This area is well formed but lies off the screen, so it fails at the reading with
    // accessibility_error, not as an invalid argument.
    EXPECT_EQ(errorOf([&] { screenshots.take(params(R"({"x":5000,"y":5000,"width":10,"height":10})")); }),
              "accessibility_error: the screen area could not be read (is it on a screen?)");
}

} // namespace
} // namespace quillonix::testing
