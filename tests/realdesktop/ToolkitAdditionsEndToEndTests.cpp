// The tools added to the original twelve, on a throw-away real desktop, used
// by the reference MCP client (tests/mcp-client/toolkit-real-desktop.mjs):
// Mousepad launched by its launcher name and Firefox opened on a local page
// as the default browser, both then observed; held keys read back from the
// X server's keymap after an error, at the session's end and after SIGTERM;
// hover read back from the page's title; a screenshot of a region decoded. It runs with the browser suite, in the
// plain build only: starting a browser is what costs.
#include "BuildPaths.h"
#include "HostTestSupport.h"
#include "McpServerProcess.h"
#include "RealDesktopSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace quillonix::testing {
namespace {

TEST(ToolkitAdditions, TheReferenceClientLaunchesOpensHoversAndReleasesHeldKeysOnARealDesktop) {
    // The applications' settings and profiles, and the default browser, in a
    // directory of the test's own: the user's are never read or touched.
    TemporaryDirectory home;
    const std::string config = home.file("config");
    ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
    home.write("config/mimeapps.list",
               "[Default Applications]\ntext/html=firefox-esr.desktop\n"
               "x-scheme-handler/http=firefox-esr.desktop\nx-scheme-handler/https=firefox-esr.desktop\n");

    ThrowawayBusDesktop desktop({});
    ASSERT_TRUE(desktop.failure().empty()) << desktop.failure();

    std::vector<std::string> additions = desktop.environment();
    additions.insert(additions.end(), {
        "HOME=" + home.path(),
        "XDG_CONFIG_HOME=" + config,
        "XDG_CACHE_HOME=" + home.file("cache"),
        "XDG_DATA_HOME=" + home.file("data"),
        std::string("QUILLONIX_MCP_EXECUTABLE=") + QUILLONIX_MCP_EXECUTABLE,
        std::string("QUILLONIX_TEST_PAGE=") + QUILLONIX_SOURCE_DIR + "/tests/fixtures/web/hover.html",
    });
    // The applications it starts must not pass for the host either.
    const std::vector<std::string> environment = environmentWithout(
        {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "FLATPAK_ID", "HOME", "XDG_CONFIG_HOME",
         "XDG_CACHE_HOME", "XDG_DATA_HOME", "QUILLONIX_COMPUTER_USE_DESKTOP"},
        additions);
    ChildProcess client("/usr/bin/env",
                        {"node", "--test", std::string(QUILLONIX_SOURCE_DIR) + "/tests/mcp-client/toolkit-real-desktop.mjs"},
                        home.path(), environment);
    const std::optional<int> status = client.waitForExit(150s);
    EXPECT_EQ(status, 0) << client.standardOutput() << client.standardError();

    // The script ended its session with a key held: the server let go of it
    // as it ended, which the X server's keymap shows.
    const std::string script =
        "import ctypes\n"
        "x = ctypes.CDLL('libX11.so.6')\n"
        "x.XOpenDisplay.restype = ctypes.c_void_p\n"
        "d = x.XOpenDisplay(None)\n"
        "keys = (ctypes.c_char * 32)()\n"
        "x.XQueryKeymap(ctypes.c_void_p(d), keys)\n"
        "print(','.join(str(i * 8 + b) for i in range(32) for b in range(8) if keys.raw[i] >> b & 1))\n";
    const std::string output = client.standardOutput();
    std::smatch before;
    static const std::regex line("keys down before the session: ([0-9,]*)");
    std::regex_search(output, before, line);
    ASSERT_FALSE(before.empty()) << client.standardOutput();
    const auto keysDown = [&] {
        ChildProcess keymap("/usr/bin/python3", {"-c", script}, home.path(), environment);
        EXPECT_EQ(keymap.waitForExit(30s), 0) << keymap.standardError();
        return keymap.standardOutput();
    };
    EXPECT_EQ(keysDown(), before[1].str() + "\n");

    // The editor the server started can be stopped like any program: the
    // server's blocked termination signals are not its.
    std::smatch editor;
    static const std::regex editorLine("editor pid: ([0-9]+)");
    ASSERT_TRUE(std::regex_search(output, editor, editorLine)) << output;
    std::ifstream editorStatus("/proc/" + editor[1].str() + "/status");
    const std::string statusText((std::istreambuf_iterator<char>(editorStatus)), std::istreambuf_iterator<char>());
    EXPECT_NE(statusText.find("SigBlk:\t0000000000000000"), std::string::npos) << statusText;

    // A server ended by SIGTERM lets go of what it held as well.
    McpServerProcess server(environment);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                            R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})" "\n"));
    ASSERT_TRUE(server.readLine(20s));
    const nlohmann::json keyDown = {
        {"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
        {"params", {{"name", "key_down"},
                    {"arguments", {{"app", "pid:" + editor[1].str()}, {"key", "shift"}, {"restoreWindow", true},
                                   {"noScreenshot", true}}}}}};
    ASSERT_TRUE(server.send(keyDown.dump() + "\n"));
    const std::string held = server.readLine(30s).value_or("");
    ASSERT_NE(held.find(R"(\"held\":[\"shift\"])"), std::string::npos) << held.substr(0, 500);
    EXPECT_NE(keysDown(), before[1].str() + "\n");
    ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
    EXPECT_EQ(server.waitForExit(20s), 0) << server.standardError();
    EXPECT_EQ(keysDown(), before[1].str() + "\n");
}

} // namespace
} // namespace quillonix::testing
