// What the agent and the MCP server owe the user on a real desktop: a
// password manager (Debian's KeePassXC) is listed as blocked and never
// observed or operated; a stopped application and a lost accessibility bus
// are named as such, and a new bus is taken up; the accessibility switch is
// set back to what it was however the agent ends; and once the display
// server has gone away the MCP server says so and ends with status 1 when
// its input closes. A paste through the clipboard leaves the user's
// clipboard held outside the agent and the MCP server, so that killing
// either loses nothing, and its keeper ends with its X server.
#include "McpServerProcess.h"
#include "RealDesktopSupport.h"
#include "ThrowawayDesktop.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

using nlohmann::json;

namespace quillonix::testing {
namespace {

// The desktop's settings (the accessibility switch is kept there by the bus
// launcher, through dconf) and the applications' files go to a private
// directory for as long as it lives: the user's own are never touched, and
// desktops of other tests on the machine do not share them.
class PrivateUserSettings {
public:
    PrivateUserSettings() {
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(variable);
            saved_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
            ::setenv(variable, directory_.path().c_str(), 1);
        }
    }
    ~PrivateUserSettings() {
        for (const auto& [variable, value] : saved_) {
            if (value) {
                ::setenv(variable, value->c_str(), 1);
            } else {
                ::unsetenv(variable);
            }
        }
    }
    PrivateUserSettings(const PrivateUserSettings&) = delete;
    PrivateUserSettings& operator=(const PrivateUserSettings&) = delete;

private:
    TemporaryDirectory directory_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class PasswordManager : public AgentOnDesktop {
private:
    // Before the desktop, gone after it (members go after TearDown).
    PrivateUserSettings settings_;
};

TEST_F(PasswordManager, KeePassXCIsListedAsBlockedAndEveryRequestAboutItIsRefused) {
    startDesktop({"keepassxc"}, {});
    json listed;
    ASSERT_TRUE(waitUntil(
        [&] {
            const json apps = result("listApps", json::object())["apps"];
            for (const json& app : apps) {
                if (app["name"] == "keepassxc") listed = app;
            }
            return !listed.is_null();
        },
        30s))
        << "KeePassXC never showed a window: " << replies.back();
    EXPECT_EQ(listed["blocked"], true) << listed.dump();
    const int pid = listed["pid"].get<int>();

    const std::string name = listed["name"].get<std::string>();
    const std::string asked[] = {name, "pid:" + std::to_string(pid), "org.keepassxc.KeePassXC", "KeePassXC"};
    for (const std::string& app : asked) {
        for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
                 {"getAppState", {{"app", app}, {"noScreenshot", false}}},
                 {"listWindows", {{"app", app}}},
                 {"click", {{"app", app}, {"x", 40}, {"y", 60}}},
                 {"typeText", {{"app", app}, {"text", "secret"}}},
                 {"hotkey", {{"app", app}, {"key", "cmd+a"}}},
             }) {
            const json reply = ask(method, params);
            EXPECT_EQ(reply["ok"], false) << method << " " << app;
            EXPECT_EQ(reply["error"]["code"], "app_blocked") << method << " " << app << ": " << reply.dump();
        }
    }
    // Still there and untouched: the refusals were not for want of an application.
    EXPECT_TRUE(agent->process().isRunning());
    EXPECT_EQ(::kill(pid, 0), 0);
}

// An application that stops answering, and an accessibility bus that goes
// away, are named as what they are, never as a missing permission.
class UnansweringDesktop : public AgentOnDesktop {};

// A reply short enough to read in a failure message.
std::string brief(const json& reply) { return reply.dump().substr(0, 400); }

// Continues a stopped process however the test ends: the desktop's ending
// sends signals that a stopped process would only take after a wait.
class StoppedProcess {
public:
    explicit StoppedProcess(int pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
    ~StoppedProcess() { resume(); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    bool stopped() const { return stopped_; }
    void resume() {
        if (stopped_) ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    int pid_;
    bool stopped_ = false;
};

TEST_F(UnansweringDesktop, AStoppedApplicationIsNotRespondingWhileAnotherIsServed) {
    startDesktop({"zenity --info --title=Stopped --text=Stop", "gtk3-widget-factory"}, {"zenity", "gtk3-widget-factory"});
    StoppedProcess stopped(desktop->pid(0));
    ASSERT_TRUE(stopped.stopped());
    // Past the while a tree read before the stop is served from its copy.
    std::this_thread::sleep_for(1s);
    // Again straight after, while the agent remembers it did not answer, and
    // again once it has given it another chance.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 2) std::this_thread::sleep_for(1500ms);
        const auto started = std::chrono::steady_clock::now();
        json reply = ask("getAppState", {{"app", "zenity"}});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(reply["ok"], false) << brief(reply);
        EXPECT_EQ(reply["error"]["code"], "accessibility_error") << brief(reply);
        EXPECT_EQ(reply["error"]["message"],
                  "app 'zenity' is not responding to accessibility requests; try again when it responds")
            << brief(reply);
        // Only a loose ceiling: the figure itself is the benchmark's.
        EXPECT_LT(took, 10s);
        EXPECT_NE(tree("gtk3-widget-factory").find("check box checkbutton"), std::string::npos)
            << "another application is served meanwhile";
    }
    stopped.resume();
    json reply;
    EXPECT_TRUE(waitUntil([&] { return (reply = ask("getAppState", {{"app", "zenity"}}))["ok"] == true; }, 10s))
        << brief(reply);
    EXPECT_NE(reply["result"]["snapshot"]["treeText"].get<std::string>().find("Stop"), std::string::npos)
        << brief(reply);
}

// The live processes whose command (as /proc shows it, cut at 15 bytes)
// begins with `command` and whose environment holds `variable`.
std::vector<int> processes(const std::string& command, const std::string& variable) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
        if (line.compare(open + 1, command.size(), command) != 0 || line[close + 2] == 'Z') continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string entryText; std::getline(environ, entryText, '\0');) {
            if (entryText == variable) {
                found.push_back(std::stoi(name));
                break;
            }
        }
    }
    return found;
}

// The desktop's accessibility bus: the launcher its session bus started, and
// the bus daemon the launcher runs (which outlives the launcher).
std::vector<int> accessibilityBus(const std::string& sessionBus) {
    std::vector<int> found = processes("at-spi-bus-laun", "DBUS_STARTER_ADDRESS=" + sessionBus);
    for (int pid : processes("dbus-daemon", "DBUS_STARTER_ADDRESS=" + sessionBus)) found.push_back(pid);
    return found;
}

TEST_F(UnansweringDesktop, ALostAccessibilityBusIsNamedAndANewOneIsTakenUp) {
    startDesktop({"gtk3-widget-factory"}, {"gtk3-widget-factory"});
    const std::vector<std::string> environment = desktop->environment();
    const std::string sessionBus = environment[1].substr(environment[1].find('=') + 1);
    const std::vector<int> bus = accessibilityBus(sessionBus);
    ASSERT_EQ(bus.size(), 2u) << "no accessibility bus launcher and daemon on " << sessionBus;

    // A bus too busy to answer (here: its daemon stopped) is no missing permission.
    {
        StoppedProcess daemon(bus[1]);
        ASSERT_TRUE(daemon.stopped());
        std::this_thread::sleep_for(1s);
        json reply = ask("getAppState", {{"app", "gtk3-widget-factory"}});
        EXPECT_NE(reply["error"]["code"], "permission_denied") << brief(reply);
    }
    EXPECT_TRUE(waitUntil([&] { return tree("gtk3-widget-factory").find("check box checkbutton") != std::string::npos; }, 10s));

    for (int pid : bus) ASSERT_EQ(::kill(pid, SIGKILL), 0);

    const std::string gone =
        "the desktop's accessibility bus has gone away; requests are served again once the desktop has started it "
        "anew";
    json reply;
    EXPECT_TRUE(waitUntil([&] { return (reply = ask("getAppState", {{"app", "gtk3-widget-factory"}}))["ok"] == false; },
                          10s));
    EXPECT_EQ(reply["error"]["code"], "accessibility_error") << brief(reply);
    EXPECT_EQ(reply["error"]["message"], gone) << brief(reply);
    // It stays gone: the agent does not start the desktop's launcher itself.
    std::this_thread::sleep_for(500ms);
    reply = ask("getAppState", {{"app", "gtk3-widget-factory"}});
    EXPECT_EQ(reply["error"]["message"], gone) << brief(reply);
    EXPECT_TRUE(accessibilityBus(sessionBus).empty());

    // The session starts a new launcher and bus, as it does for the first
    // client that asks for one; the agent takes them up.
    std::vector<std::string> appEnvironment =
        environmentWithout({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "FLATPAK_ID", "NO_AT_BRIDGE"},
                           {"GIO_USE_VFS=local", "GDK_BACKEND=x11"});
    appEnvironment.insert(appEnvironment.end(), environment.begin(), environment.end());
    ChildProcess restart("/usr/bin/gdbus",
                         {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                          "org.a11y.Bus.GetAddress"},
                         directory.path(), appEnvironment);
    ASSERT_EQ(restart.waitForExit(30s), 0) << restart.standardError();
    EXPECT_EQ(accessibilityBus(sessionBus).size(), 2u);
    ChildProcess later("/usr/bin/zenity", {"--info", "--title=Later", "--text=Back again"}, directory.path(),
                       appEnvironment);
    const auto treeRead = [](const json& answer) {
        return answer["ok"] == true &&
               answer["result"]["snapshot"]["treeText"].get<std::string>().find("Back again") != std::string::npos;
    };
    EXPECT_TRUE(waitUntil([&] { return treeRead(reply = ask("getAppState", {{"app", "zenity"}})); }, 30s))
        << brief(reply);
    // Acted on, too: its OK button ends it.
    ask("click", {{"app", "zenity"}, {"elementIndex", index(tree("zenity"), "^button OK$")}});
    EXPECT_EQ(later.waitForExit(10s), 0) << later.standardError();
    // The application that lost its bus is answered again too: GTK's bridge
    // stays off the new bus, so with its window and no tree.
    reply = ask("getAppState", {{"app", "gtk3-widget-factory"}});
    EXPECT_EQ(reply["ok"], true) << brief(reply);
}

// The switch is the user's setting: whatever the agent's ending, it reads
// afterwards what it read before.
class AccessibilitySwitchRestore : public ::testing::Test {
protected:
    PrivateUserSettings settings;
    TemporaryDirectory directory;
};

void claimSession(AgentProcess& agent, SocketClient& owner) {
    ASSERT_TRUE(owner.connected());
    ASSERT_TRUE(owner.send(requestLine(1, "handshake", agent.token())));
    const std::optional<std::string> line = owner.readLine(20s);
    ASSERT_TRUE(line);
    ASSERT_EQ(json::parse(*line)["ok"], true) << *line;
}

TEST_F(AccessibilitySwitchRestore, TheSwitchReadsAsBeforeAfterEveryEnding) {
    enum class Ending { terminate, ownerHangsUp, sigterm, sigint, sighup };
    const std::pair<const char*, Ending> endings[] = {
        {"terminate", Ending::terminate}, {"owner hangs up", Ending::ownerHangsUp}, {"SIGTERM", Ending::sigterm},
        {"SIGINT", Ending::sigint},       {"SIGHUP", Ending::sighup},
    };
    ThrowawayBusDesktop desktop(std::vector<std::string>{});
    ASSERT_TRUE(desktop.failure().empty()) << desktop.failure();
    for (const bool before : {false, true}) {
        for (const auto& [what, ending] : endings) {
            SCOPED_TRACE(std::string(what) + (before ? ", the switch on before" : ", the switch off before"));
            ASSERT_TRUE(desktop.setAccessibilitySwitch(before));
            ASSERT_EQ(desktop.accessibilitySwitch(), before);
            TemporaryDirectory agentDirectory;
            AgentProcess agent(agentDirectory, "session-token-1234", std::nullopt, std::nullopt, desktop.environment());
            ASSERT_TRUE(agent.waitForSocket(20s)) << agent.process().standardError();
            std::optional<SocketClient> owner(std::in_place, agent.socketPath());
            claimSession(agent, *owner);
            EXPECT_EQ(desktop.accessibilitySwitch(), true) << "on while the agent works";
            switch (ending) {
            case Ending::terminate:
                owner->send(requestLine(2, "terminate", agent.token()));
                break;
            case Ending::ownerHangsUp:
                owner.reset();
                break;
            case Ending::sigterm:
                ::kill(agent.process().pid(), SIGTERM);
                break;
            case Ending::sigint:
                ::kill(agent.process().pid(), SIGINT);
                break;
            case Ending::sighup:
                ::kill(agent.process().pid(), SIGHUP);
                break;
            }
            EXPECT_EQ(agent.process().waitForExit(20s), 0) << agent.process().standardError();
            EXPECT_EQ(desktop.accessibilitySwitch(), before);
        }
    }
}

TEST_F(AccessibilitySwitchRestore, TheSwitchIsSetBackWhenTheDisplayServerGoesAway) {
    ThrowawayBusDesktop desktop(std::vector<std::string>{});
    ASSERT_TRUE(desktop.failure().empty()) << desktop.failure();
    ASSERT_EQ(desktop.accessibilitySwitch(), false);
    AgentProcess agent(directory, "session-token-1234", std::nullopt, std::nullopt, desktop.environment());
    ASSERT_TRUE(agent.waitForSocket(20s)) << agent.process().standardError();
    SocketClient owner(agent.socketPath());
    claimSession(agent, owner);
    ASSERT_EQ(desktop.accessibilitySwitch(), true);
    ASSERT_EQ(::kill(desktop.displayServerPid(), SIGKILL), 0);
    EXPECT_EQ(agent.process().waitForExit(20s), 1) << agent.process().standardError();
    EXPECT_EQ(desktop.accessibilitySwitch(), false) << "the session bus outlives the X server";
}


using quillonix::platform::PasteboardItem;
using quillonix::platform::linux_desktop::X11Pasteboard;

const std::string signupForm = "zenity --forms --title Signup --add-entry Name --add-password Secret";

std::vector<std::uint8_t> bytesOf(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// What the user had copied: text, and an image large enough to travel in
// increments.
PasteboardItem usersClipboard() {
    std::vector<std::uint8_t> image(400 * 1024);
    for (std::size_t at = 0; at < image.size(); ++at) image[at] = static_cast<std::uint8_t>(at * 13 + at / 4096);
    return PasteboardItem{{{quillonix::platform::pasteboardTypeString, bytesOf("the user's ✓")}, {"image/png", image}}};
}

// The process behind the clipboard's owner window, as the X server knows it.
std::optional<int> clipboardOwnerPid(const std::string& display) {
    auto connection = quillonix::platform::linux_desktop::X11Connection::open(display);
    if (!connection) return std::nullopt;
    const auto lock = connection->lock();
    const Window owner = XGetSelectionOwner(connection->display(), connection->atom("CLIPBOARD"));
    if (owner == 0) return std::nullopt;
    return quillonix::platform::linux_desktop::windowOwnerPid(*connection, owner);
}

bool gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.rfind(") ");
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
}

// Every target the user had copied, byte for byte, served by a process that
// is neither ours nor `ended`; answers that process.
std::optional<int> expectUsersClipboardKept(const std::string& display, int ended) {
    const PasteboardItem expected = usersClipboard();
    X11Pasteboard reader(display);
    const auto items = reader.items();
    EXPECT_EQ(items.size(), 1u);
    for (const auto& entry : expected.entries) {
        bool same = false;
        for (const auto& item : items) {
            for (const auto& candidate : item.entries) same = same || (candidate.type == entry.type && candidate.data == entry.data);
        }
        EXPECT_TRUE(same) << entry.type;
    }
    const std::optional<int> holder = clipboardOwnerPid(display);
    EXPECT_TRUE(holder);
    if (!holder) return std::nullopt;
    EXPECT_NE(*holder, ended);
    EXPECT_NE(*holder, ::getpid());
    return holder;
}

class ClipboardAfterAPaste : public AgentOnDesktop {
private:
    PrivateUserSettings settings_;
};

TEST_F(ClipboardAfterAPaste, SurvivesTheAgentsSIGKILLAndItsKeeperEndsWithTheXServer) {
    startDesktop({signupForm}, {"zenity"});
    // The application the user copied from stays, as applications do.
    std::optional<X11Pasteboard> application(std::in_place, desktop->display());
    ASSERT_TRUE(application->writeItems({usersClipboard()}));
    // A password field's text cannot be read: the paste goes through the clipboard.
    ask("click", {{"app", "zenity"}, {"elementIndex", index(tree("zenity"), "^secure text field \\(settable\\)")}});
    const json pasted = result("pasteText", {{"app", "zenity"}, {"text", "pasted"}, {"restoreWindow", true}});
    ASSERT_EQ(pasted["action"]["path"], "clipboard") << pasted.dump();
    const int agentPid = agent->process().pid();
    ASSERT_EQ(::kill(agentPid, SIGKILL), 0);
    agent->process().waitForExit(10s);

    const std::optional<int> keeper = expectUsersClipboardKept(desktop->display(), agentPid);
    ASSERT_TRUE(keeper);
    // Goes also when an assertion ends the test early.
    const std::shared_ptr<void> stopKeeper(nullptr, [pid = *keeper](void*) { ::kill(pid, SIGKILL); });
    application.reset();
    ASSERT_EQ(::kill(desktop->displayServerPid(), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return gone(*keeper); }, 10s)) << "the keeper outlived its X server";
}

const std::string initializeLine =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
    "\n";

std::string callTool(int id, const std::string& tool, const json& arguments) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", arguments}}}}
               .dump() +
           "\n";
}

TEST(McpOnARealDesktop, EndsWithStatus0AtEndOfInputAndLeavesTheSwitchAsFound) {
    PrivateUserSettings settings;
    ThrowawayBusDesktop desktop({"gtk3-widget-factory"});
    ASSERT_TRUE(desktop.failure().empty()) << desktop.failure();
    ASSERT_EQ(desktop.accessibilitySwitch(), false);
    McpServerProcess server(desktop.environment());
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(initializeLine));
    ASSERT_TRUE(server.readLine(20s));
    // Once the application's window is up, the server has worked on this desktop.
    json listed;
    for (int id = 2; id < 100 && listed.dump().find("gtk3-widget-factory") == std::string::npos; ++id) {
        if (id > 2) std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(server.send(callTool(id, "list_apps", json::object())));
        listed = json::parse(server.readLine(20s).value_or("null"));
    }
    EXPECT_NE(listed.dump().find("gtk3-widget-factory"), std::string::npos) << listed.dump();
    EXPECT_EQ(desktop.accessibilitySwitch(), true);
    server.closeInput();
    EXPECT_EQ(server.waitForExit(20s), 0) << server.standardError();
    EXPECT_EQ(desktop.accessibilitySwitch(), false);
}

TEST(McpOnARealDesktop, AfterTheDisplayServerDiesCallsSaySoAndEndOfInputEndsWithStatus1) {
    PrivateUserSettings settings;
    ThrowawayBusDesktop desktop({"gtk3-widget-factory"});
    ASSERT_TRUE(desktop.failure().empty()) << desktop.failure();
    McpServerProcess server(desktop.environment());
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(initializeLine));
    ASSERT_TRUE(server.readLine(20s));
    // Ready once the application's tree reads.
    bool ready = false;
    for (int id = 2; !ready && id < 100; ++id) {
        ASSERT_TRUE(server.send(callTool(id, "get_app_state", {{"app", "gtk3-widget-factory"}, {"noScreenshot", true}})));
        const json reply = json::parse(server.readLine(30s).value_or("null"));
        ready = reply["result"]["isError"] == false;
        if (!ready) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(ready) << server.standardError();

    ASSERT_EQ(::kill(desktop.displayServerPid(), SIGKILL), 0);
    for (int id = 200; id < 203; ++id) {
        ASSERT_TRUE(server.send(callTool(id, "get_app_state", {{"app", "gtk3-widget-factory"}, {"noScreenshot", true}})));
        const json reply = json::parse(server.readLine(30s).value_or("null"));
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["result"]["isError"], true) << reply.dump();
        EXPECT_EQ(reply["result"]["content"][0]["text"],
                  "accessibility_error: the desktop's display server has gone away")
            << reply.dump();
    }
    EXPECT_TRUE(server.send(R"({"jsonrpc":"2.0","id":300,"method":"ping"})" "\n"));
    EXPECT_EQ(json::parse(server.readLine(30s).value_or("null"))["id"], 300) << "the protocol itself goes on";
    server.closeInput();
    EXPECT_EQ(server.waitForExit(20s), 1) << server.standardError();
    EXPECT_NE(server.standardError().find("quillonix-computer-use-mcp lost its desktop: the X server on " +
                                          desktop.display() + " closed the connection"),
              std::string::npos)
        << server.standardError();
}


TEST(McpOnARealDesktop, APastesClipboardIsTheUsersAfterTheServerEnds) {
    PrivateUserSettings settings;
    ThrowawayBusDesktop desktop({signupForm});
    ASSERT_TRUE(desktop.failure().empty()) << desktop.failure();
    X11Pasteboard application(desktop.display());
    ASSERT_TRUE(application.writeItems({usersClipboard()}));
    McpServerProcess server(desktop.environment());
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(initializeLine));
    ASSERT_TRUE(server.readLine(20s));
    std::optional<int> field;
    int id = 2;
    for (; !field && id < 100; ++id) {
        if (id > 2) std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(server.send(callTool(id, "get_app_state", {{"app", "zenity"}, {"noScreenshot", true}})));
        const json reply = json::parse(server.readLine(30s).value_or("null"));
        if (reply["result"]["isError"] != false) continue;
        field = elementIndex(reply["result"]["content"][0]["text"].get<std::string>(), "^secure text field \\(settable\\)");
    }
    ASSERT_TRUE(field) << server.standardError();
    ASSERT_TRUE(server.send(callTool(++id, "click", {{"app", "zenity"}, {"elementIndex", *field}, {"noScreenshot", true}})));
    ASSERT_TRUE(server.readLine(30s));
    ASSERT_TRUE(server.send(callTool(++id, "paste_text",
                                     {{"app", "zenity"}, {"text", "pasted"}, {"restoreWindow", true}, {"noScreenshot", true}})));
    const json pasted = json::parse(server.readLine(30s).value_or("null"));
    ASSERT_EQ(pasted["result"]["isError"], false) << pasted.dump();
    const json facts = json::parse(pasted["result"]["content"][1].value("text", "null"), nullptr, false);
    ASSERT_TRUE(facts.is_object()) << pasted.dump();
    ASSERT_EQ(facts["action"]["path"], "clipboard") << pasted.dump();

    server.closeInput();
    EXPECT_EQ(server.waitForExit(20s), 0) << server.standardError();
    const std::optional<int> keeper = expectUsersClipboardKept(desktop.display(), server.pid());
    if (keeper) ::kill(*keeper, SIGKILL);
}

} // namespace
} // namespace quillonix::testing
