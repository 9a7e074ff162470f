/*
 * Starts a private desktop through a shell script, connects an agent to it, and gives tests ways
 * to send requests and check the outcome. The script's state directory links the desktop's
 * methods: its files supply the display, the bus address, the process ids and the application
 * output, and its path is what the stop command needs. The fixture builds the desktop, then the
 * agent in that desktop's environment, then the socket client, and takes them down in reverse.
 * Requests go through the agent, while the accessibility switch and the accessible objects are
 * read by separate processes, so a test can compare the two views.
 */
#include "RealDesktopSupport.h"

#include "BuildPaths.h"

#include <regex>
#include <sstream>
#include <thread>

using nlohmann::json;

namespace quillonix::testing {
namespace {

const std::string sourceDirectory = QUILLONIX_SOURCE_DIR;

// Text without a line feed comes back whole, because `find` then gives `npos` as the length.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

} // namespace

ThrowawayBusDesktop::ThrowawayBusDesktop(const std::vector<std::string>& applications) {
    std::vector<std::string> arguments = {sourceDirectory + "/scripts/throwaway-desktop.sh", "start"};
    arguments.insert(arguments.end(), applications.begin(), applications.end());
    ChildProcess starter("/bin/bash", arguments, scratch_.path(),
                         // The applications must not pass for the host.
                         environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "FLATPAK_ID"}));
    const auto status = starter.waitForExit(60s);
    std::smatch match;
    // Kept in a named string because `match` holds iterators into it and is read further down.
    const std::string output = starter.standardOutput();
    static const std::regex stateLine("export QUILLONIX_THROWAWAY_DESKTOP=(\\S+)");
    if (status != 0 || !std::regex_search(output, match, stateLine)) {
        // `state_` is still empty on this path, so the destructor has nothing to stop.
        failure_ = "the desktop did not start: " + starter.standardError();
        return;
    }
    // From here on the destructor runs the script's stop command.
    state_ = match[1];
    // The file holds the display without its colon: "99" becomes ":99".
    display_ = ":" + firstLine(readWholeFile(state_ + "/display"));
    bus_ = firstLine(readWholeFile(state_ + "/bus"));
    std::istringstream pids(readWholeFile(state_ + "/pids"));
    // With two applications, the pids 10 11 12 20 21 are cut to 20 21, so `pid(0)` is 20. A list
    // shorter than `applications` is kept as it is, since counting back from its end would pass
    // its beginning.
    std::vector<int> all;
    for (int pid = 0; pids >> pid;) all.push_back(pid);
    // Xvfb, the bus and openbox come first, then the applications in order.
    if (all.size() >= applications.size()) all.erase(all.begin(), all.end() - static_cast<long>(applications.size()));
    applicationPids_ = all;
}

ThrowawayBusDesktop::~ThrowawayBusDesktop() {
    if (state_.empty()) return;
    ChildProcess stopper("/bin/bash", {sourceDirectory + "/scripts/throwaway-desktop.sh", "stop", state_},
                         scratch_.path());
    stopper.waitForExit(30s);
}

// The order matters: a test takes the bus address from index 1.
std::vector<std::string> ThrowawayBusDesktop::environment() const {
    return {"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + bus_};
}

// Read from the file again because the constructor keeps only the applications' pids.
int ThrowawayBusDesktop::displayServerPid() const {
    std::istringstream pids(readWholeFile(state_ + "/pids"));
    int pid = -1;
    pids >> pid;
    return pid;
}

// The inherited display and bus entries are removed before the desktop's own are added, so gdbus
// asks this desktop and not the one running the tests. Output other than the two exact replies
// counts as no answer.
std::optional<bool> ThrowawayBusDesktop::accessibilitySwitch() const {
    std::vector<std::string> environment = environmentWithout({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    for (const auto& entry : this->environment()) environment.push_back(entry);
    ChildProcess reader("/usr/bin/gdbus",
                        {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                         "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"},
                        scratch_.path(), environment);
    if (reader.waitForExit(30s) != 0) return std::nullopt;
    const std::string output = reader.standardOutput();
    if (output == "(<true>,)\n") return true;
    if (output == "(<false>,)\n") return false;
    return std::nullopt;
}

// The angle brackets make the value a variant in GVariant text, which `Properties.Set` requires.
// True means only that gdbus succeeded; `accessibilitySwitch` reads the value back.
bool ThrowawayBusDesktop::setAccessibilitySwitch(bool on) const {
    std::vector<std::string> environment = environmentWithout({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    for (const auto& entry : this->environment()) environment.push_back(entry);
    ChildProcess writer("/usr/bin/gdbus",
                        {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                         on ? "<true>" : "<false>"},
                        scratch_.path(), environment);
    return writer.waitForExit(30s) == 0;
}

std::string ThrowawayBusDesktop::applicationOutput() const { return readWholeFile(state_ + "/apps.log"); }

// Output is parsed only after a successful exit, one JSON value per line, so a failed attempt
// leaves no partial objects behind. Three failures give an empty list, the same as an application
// without such objects.
std::vector<json> ThrowawayBusDesktop::accessibleObjects(int pid, const std::string& role) const {
    std::vector<std::string> environment = environmentWithout({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    for (const auto& entry : this->environment()) environment.push_back(entry);
    std::vector<json> objects;
    // A reader that failed (pyatspi's own calls time out on a loaded
    // machine) has said nothing of the application: it is asked again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ChildProcess reader("/usr/bin/python3",
                            {sourceDirectory + "/tests/realdesktop/read_accessible.py", std::to_string(pid), role},
                            scratch_.path(), environment);
        if (reader.waitForExit(30s) != 0) continue;
        std::istringstream lines(reader.standardOutput());
        for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
        break;
    }
    return objects;
}

// The pattern sees only the text after the number: for a line "12 button OK", indented by tabs,
// "^button OK$" matches and the result is 12. Lines not of that form are skipped.
std::optional<int> elementIndex(const std::string& tree, const std::string& pattern) {
    const std::regex wanted(pattern);
    static const std::regex line("^\\t*(\\d+) (.*)$");
    std::istringstream lines(tree);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line) && std::regex_search(match[2].str(), wanted)) {
            return std::stoi(match[1]);
        }
    }
    return std::nullopt;
}

// Returns void because the `ASSERT_` macros leave the function with a plain `return`.
void AgentOnDesktop::startDesktop(const std::vector<std::string>& applications, const std::vector<std::string>& names) {
    desktop.emplace(applications);
    ASSERT_TRUE(desktop->failure().empty()) << desktop->failure();
    agent.emplace(directory, "session-token-1234", std::nullopt, std::nullopt, desktop->environment());
    ASSERT_TRUE(agent->waitForSocket()) << agent->process().standardError();
    client.emplace(agent->socketPath());
    ASSERT_TRUE(client->connected());
    // The applications are ready once their trees can be read. Until an
    // application has registered on the accessibility bus (GTK 4 does so a
    // while after its window maps) the agent answers with its bare window.
    const auto treeRead = [](const json& reply) {
        // Checked first because an error reply need not hold a result, and indexing a const json
        // by an absent key is undefined.
        if (!reply["ok"].get<bool>()) return false;
        const json& text = reply["result"]["snapshot"]["treeText"];
        return text.is_string() && text.get<std::string>().find("Description: no accessibility tree") == std::string::npos;
    };
    for (const std::string& app : names) {
        // Each application gets its own 30 seconds. The deadline is checked only between requests,
        // so one slow reply can stretch the wait beyond it.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (json reply; !treeRead(reply = ask("getAppState", {{"app", app}}));) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << app << " never showed a window: " << reply.dump() << "\n"
                << ask("listApps").dump() << "\n"
                << agent->process().standardError();
            std::this_thread::sleep_for(200ms);
        }
    }
}

void AgentOnDesktop::TearDown() {
    // The agent goes before the desktop because it ends with status 1 when its X server disappears
    // first. Resetting an empty optional does nothing, so a start that failed halfway is handled
    // too.
    client.reset();
    agent.reset();
    desktop.reset();
}

json AgentOnDesktop::ask(const std::string& method, const json& params, std::chrono::milliseconds timeout) {
    // A default only: `update` lets the caller's `noScreenshot` replace it.
    json merged = {{"noScreenshot", true}};
    merged.update(params);
    const json request = {{"id", ++lastId}, {"method", method}, {"params", merged}, {"token", agent->token()}};
    EXPECT_TRUE(client->send(request.dump() + "\n"));
    const std::optional<std::string> line = client->readLine(timeout);
    // A timeout is shaped like an error reply, so callers can test `ok` as usual; it is not added
    // to `replies`.
    if (!line) return json{{"ok", false}, {"error", {{"code", "no reply"}}}};
    replies.push_back(*line);
    return json::parse(*line);
}

json AgentOnDesktop::result(const std::string& method, const json& params) {
    // Not const, so that looking up a missing `result` yields null. The expectation does not stop
    // the test, and `tree` turns such a null into an empty string.
    json reply = ask(method, params);
    EXPECT_EQ(reply["ok"], true) << method << " " << params.dump() << " -> " << reply.dump();
    return reply["result"];
}

std::string AgentOnDesktop::tree(const std::string& app) {
    const json text = result("getAppState", {{"app", app}})["snapshot"]["treeText"];
    return text.is_string() ? text.get<std::string>() : std::string();
}

int AgentOnDesktop::index(const std::string& treeText, const std::string& pattern) {
    const auto found = elementIndex(treeText, pattern);
    EXPECT_TRUE(found) << pattern << " not in\n" << treeText;
    // A miss is recorded as a failure but the test goes on, with -1 as the index.
    return found.value_or(-1);
}

} // namespace quillonix::testing
