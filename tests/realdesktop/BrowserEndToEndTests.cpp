// Web pages on the real desktop: Firefox ESR and Chromium showing pages of
// our own, driven by the agent over its socket. The pages write their state
// into their titles, so what an action did is read from the X server's window
// title, never from the agent's reply. One desktop, agent and pair of
// browsers serve the whole suite: starting browsers is what costs.
#include "BuildPaths.h"
#include "HostTestSupport.h"
#include "ThrowawayDesktop.h"
#include "windows/PngEncodingTestSupport.h"

#include "platform/linux/x11/X11ClipboardOwner.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11PopupWindows.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace quillonix::testing;
using nlohmann::json;

namespace {

const std::string pages = std::string(QUILLONIX_SOURCE_DIR) + "/tests/fixtures/web/";
const std::string secret = "hunter2-Browser";

// The first tree line whose text after the number matches.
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

// The accessibility action an action reply says it performed, if any.
std::string actionName(const json& result) {
    const json name = result.value("action", json::object()).value("actionName", json());
    return name.is_string() ? name.get<std::string>() : std::string();
}

bool exited(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(status, line);
    const auto close = line.rfind(')');
    return line.empty() || close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The PRIMARY selection's text as a middle-click paste gets it: what its
// owner converts to UTF8_STRING within a second; nothing when it has no
// owner or gives no text.
std::optional<std::string> primarySelectionText(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) return std::nullopt;
    const std::shared_ptr<Display> closing(display, XCloseDisplay);
    const Atom primary = XInternAtom(display, "PRIMARY", False);
    if (XGetSelectionOwner(display, primary) == None) return std::nullopt;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "QUILLONIX_TEST_PRIMARY", False);
    XConvertSelection(display, primary, XInternAtom(display, "UTF8_STRING", False), property, window, CurrentTime);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    XEvent event;
    while (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    if (event.xselection.property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success || !data) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

struct Browser {
    std::string name;
    int pid = -1;
};

// Everything the suite shares, started once.
struct Session {
    TemporaryDirectory directory;
    TemporaryDirectory profiles;
    ThrowawayDesktop desktop;
    std::optional<AgentProcess> agent;
    std::optional<SocketClient> client;
    std::shared_ptr<quillonix::platform::linux_desktop::X11Connection> x11;
    int treeless = -1;
    std::vector<Browser> browsers;
    std::vector<std::string> replies;
    long long lastId = 0;
    std::string failure;

    Session() {
        if (!desktop.failure().empty() || !desktop.startSessionBus()) {
            failure = "no desktop: " + desktop.failure();
            return;
        }
        // Started before the agent and without the accessibility bridge:
        // it never has a tree, as xterm has none.
        treeless = desktop.launch({"zenity", "--info", "--title", "Treeless", "--text", "No tree here"});
        agent.emplace(directory, "session-token-1234", std::nullopt, std::nullopt,
                      std::vector<std::string>{"DISPLAY=" + desktop.display(),
                                               "DBUS_SESSION_BUS_ADDRESS=" + desktop.sessionBusAddress()});
        if (!agent->waitForSocket()) {
            failure = "the agent did not start: " + agent->process().standardError();
            return;
        }
        client.emplace(agent->socketPath());
        x11 = quillonix::platform::linux_desktop::X11Connection::open(desktop.display());
        // The agent has switched accessibility on: browsers started now
        // expose their pages. The network is closed; nothing may call out.
        // Each opens the form in its first tab, a page to scroll in a second
        // and a page with a tall table in a third.
        const std::string form = "file://" + pages + "form.html";
        const std::string scroll = "file://" + pages + "scroll.html";
        const std::string table = "file://" + pages + "table.html";
        browsers.push_back({"firefox", desktop.launchAccessible({"firefox-esr", "--no-remote", "--new-instance",
                                                                  "--profile", profile("firefox"), form, scroll, table})});
        browsers.push_back(
            {"chromium", desktop.launchAccessible({"chromium", "--no-sandbox", "--disable-background-networking",
                                                   "--disable-component-update", "--disable-sync", "--no-first-run",
                                                   "--disable-gpu", "--user-data-dir=" + profile("chromium"), form, scroll, table})});
        for (const Browser& browser : browsers) {
            if (browser.pid <= 0) failure = browser.name + " did not start";
        }
    }

    std::string profile(const std::string& name) {
        const std::string path = profiles.file(name);
        std::filesystem::create_directories(path);
        return path;
    }

    json ask(const std::string& method, const json& params, std::chrono::milliseconds timeout = 30s) {
        json merged = {{"noScreenshot", true}};
        merged.update(params);
        const json request = {{"id", ++lastId}, {"method", method}, {"params", merged}, {"token", agent->token()}};
        if (!client->send(request.dump() + "\n")) return json{{"ok", false}, {"error", {{"code", "not sent"}}}};
        const std::optional<std::string> line = client->readLine(timeout);
        if (!line) return json{{"ok", false}, {"error", {{"code", "no reply"}}}};
        replies.push_back(*line);
        return json::parse(*line);
    }

    // The title of the process's top-level window, as the X server has it.
    std::string windowTitle(int pid) {
        using namespace quillonix::platform::linux_desktop;
        auto lock = x11->lock();
        const auto windows = x11->cardinals(x11->root(), "_NET_CLIENT_LIST", "WINDOW");
        if (!windows) return {};
        for (const unsigned long window : *windows) {
            if (windowOwnerPid(*x11, window) == pid) return x11->utf8Text(window, "_NET_WM_NAME").value_or("");
        }
        return {};
    }
};

class Browsers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new Session(); }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(session->failure.empty()) << session->failure; }

    static std::string app(const Browser& browser) { return "pid:" + std::to_string(browser.pid); }

    json result(const std::string& method, const json& params) {
        const json reply = session->ask(method, params);
        EXPECT_EQ(reply["ok"], true) << method << " " << params.dump() << " -> " << reply.dump();
        return reply.value("result", json::object());
    }
    std::string tree(const std::string& query) {
        const json text = result("getAppState", {{"app", query}})["snapshot"]["treeText"];
        return text.is_string() ? text.get<std::string>() : std::string();
    }
    // Waits until the page's tree has everything `patterns` asks for.
    std::string treeWith(const Browser& browser, const std::vector<std::string>& patterns,
                         std::chrono::seconds timeout = 60s) {
        std::string text;
        waitUntil(
            [&] {
                const json reply = session->ask("getAppState", {{"app", app(browser)}});
                text = reply["ok"] == true ? reply["result"]["snapshot"]["treeText"].get<std::string>() : reply.dump();
                return std::all_of(patterns.begin(), patterns.end(),
                                   [&](const std::string& pattern) { return elementIndex(text, pattern).has_value(); });
            },
            timeout);
        return text;
    }
    int index(const std::string& treeText, const std::string& pattern) {
        const auto found = elementIndex(treeText, pattern);
        EXPECT_TRUE(found) << pattern << " not in\n" << treeText;
        return found.value_or(-1);
    }
    // Clicks the element whose line matches, on a fresh tree; a browser
    // that is still taking the focus or changing its page gets two more
    // tries.
    json click(const std::string& query, const std::string& pattern) {
        json reply;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto found = elementIndex(tree(query), pattern);
            if (!found) continue;
            reply = session->ask("click", {{"app", query}, {"restoreWindow", true}, {"elementIndex", *found}});
            if (reply["ok"] == true) return reply["result"];
            std::this_thread::sleep_for(500ms);
        }
        ADD_FAILURE() << "click on " << pattern << " -> " << reply.dump();
        return json::object();
    }
    // Sets the value of the element whose line matches, on a fresh tree,
    // with two more tries as `click`.
    json setValue(const std::string& query, const std::string& pattern, const std::string& value) {
        json reply;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto found = elementIndex(tree(query), pattern);
            if (!found) continue;
            reply = session->ask("setValue", {{"app", query}, {"elementIndex", *found}, {"value", value}});
            if (reply["ok"] == true) return reply["result"];
            std::this_thread::sleep_for(500ms);
        }
        ADD_FAILURE() << "setValue on " << pattern << " -> " << reply.dump();
        return json::object();
    }
    bool titleHas(const Browser& browser, const std::string& part) {
        return waitUntil([&] { return session->windowTitle(browser.pid).find(part) != std::string::npos; }, 10s);
    }
    // The windows the browser shows over its own, as the X server has them:
    // an open select's list is one.
    std::size_t popups(const Browser& browser) {
        auto lock = session->x11->lock();
        return quillonix::platform::linux_desktop::popupWindowAreas(*session->x11, browser.pid).size();
    }
    // How far the scroll page stands, in its own heights, once smooth
    // scrolling has come to rest; -1 when its title does not say.
    double restingPages(const Browser& browser) {
        double pages = -1;
        waitUntil(
            [&] {
                std::smatch match;
                const std::string title = session->windowTitle(browser.pid);
                if (!std::regex_search(title, match, std::regex("pages=([0-9.]+)"))) return false;
                const double now = std::stod(match[1]);
                const bool still = now == pages;
                pages = now;
                std::this_thread::sleep_for(300ms);
                return still;
            },
            10s);
        return pages;
    }

    static Session* session;
};

Session* Browsers::session = nullptr;

TEST_F(Browsers, AnApplicationWithoutATreeIsSeenAndOperatedByItsWindow) {
    // The browsers take the focus as their windows come up: they must be up
    // before the dialog is brought forward.
    for (const Browser& browser : session->browsers) treeWith(browser, {"^HTML content"});
    json reply;
    waitUntil(
        [&] {
            reply = session->ask("getAppState",
                                 {{"app", "pid:" + std::to_string(session->treeless)}, {"noScreenshot", false}});
            return reply["ok"] == true;
        },
        30s);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const std::string text = reply["result"]["snapshot"]["treeText"];
    EXPECT_NE(text.find("window Treeless, Description: no accessibility tree"), std::string::npos) << text;
    EXPECT_EQ(text.find("System Settings"), std::string::npos) << text;
    const json& shot = reply["result"]["screenshot"];
    ASSERT_TRUE(shot.is_object()) << reply["result"]["screenshotStatus"].dump();
    const auto png = decodePng(base64Decoded(shot["data"].get<std::string>()));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->image.width, reply["result"]["snapshot"]["window"]["width"]);

    // Keys reach its focused window: Return presses the default button and
    // the dialog ends (so the observation after the key may find no window).
    const json pressed = session->ask("pressKey", {{"app", "pid:" + std::to_string(session->treeless)},
                                                   {"key", "return"}, {"restoreWindow", true}});
    EXPECT_TRUE(waitUntil([&] { return exited(session->treeless); }, 10s)) << pressed.dump();
}

TEST_F(Browsers, FormControlsShowWithTheirRolesNamesAndValues) {
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::vector<std::string> patterns = {
            "^text field( \\(settable\\))? First name(,|$)", "^secure text field .*Password",
            "^check box Send news, Value: 0", "^radio button Free, Value: 1", "^radio button Pro, Value: 0",
            "^combo box Colour, Value: Red", "^text entry area .*Notes", "^slider \\(settable\\) Volume, Value: 3",
            "^button Save$", "^heading level 1 Sign up$", "^text Fill in the form below",
            "^link \\[Long page\\]\\(file://.*long\\.html\\)$", "^text Nothing saved$",
            // A link inside a sentence: the sentence reads whole (the role word
            // is left loose), the link below it.
            "^[a-z ]+ Back to the top of this page\\.$", "^link \\[top of this page\\]\\(file://.*#top\\)$"};
        const std::string text = treeWith(browser, patterns);
        for (const std::string& pattern : patterns) {
            EXPECT_TRUE(elementIndex(text, pattern)) << pattern << " not in\n" << text;
        }
        // No embedded-object characters, no empty action names, and each
        // text once.
        EXPECT_EQ(text.find("\xEF\xBF\xBC"), std::string::npos) << text;
        EXPECT_EQ(text.find(";;"), std::string::npos) << text;
        EXPECT_EQ(text.find("Secondary Actions: ,"), std::string::npos) << text;
        std::size_t signUps = 0;
        for (std::size_t at = text.find("Sign up"); at != std::string::npos; at = text.find("Sign up", at + 1)) ++signUps;
        EXPECT_EQ(signUps, 1u) << text;
    }
}

// An open select shows its options where the list drops down, and choosing
// one reaches the page. Role words stay loose: only the names are fixed.
TEST_F(Browsers, AnOpenSelectShowsItsOptions) {
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::string query = app(browser);
        treeWith(browser, {"Colour, Value: Red"});
        click(query, "Colour, Value: Red");
        const std::string open = treeWith(browser, {"item.* Red$", "item.* Green$", "item.* Blue$"}, 20s);
        for (const char* option : {"Red", "Green", "Blue"}) {
            EXPECT_TRUE(elementIndex(open, std::string("item.* ") + option + "$")) << option << " not in\n" << open;
        }
        EXPECT_TRUE(waitUntil([&] { return popups(browser) > 0; }, 5s));
        click(query, "item.* Green$");
        EXPECT_TRUE(titleHas(browser, "colour=Green")) << session->windowTitle(browser.pid);
        // Chosen, the option closes the list as a person's click does, and
        // the next click reaches the page, not the list.
        EXPECT_TRUE(waitUntil([&] { return popups(browser) == 0; }, 5s)) << popups(browser);
    }
}

// Firefox only: under load Chromium's tree is not read whole within the
// read's bound, so its objects may lack the actions and frames the actions
// need (seen on this 2-core machine; its tree itself is tested above).
TEST_F(Browsers, ActionsOnTheFormArriveInThePage) {
    const Browser& firefox = session->browsers.front();
    const std::string query = app(firefox);
    // Buttons and check boxes are pressed through accessibility.
    treeWith(firefox, {"^check box Send news", "^button Save$"});
    const json checked = click(query, "^check box Send news");
    EXPECT_EQ(actionName(checked), "AXPress") << checked.dump();
    EXPECT_TRUE(titleHas(firefox, "news=1")) << session->windowTitle(firefox.pid);
    const json saved = click(query, "^button Save$");
    EXPECT_EQ(actionName(saved), "AXPress") << saved.dump();
    EXPECT_TRUE(titleHas(firefox, "saved=1")) << session->windowTitle(firefox.pid);

    // Typing goes to the field the click focused, which the tree reports.
    click(query, "^text field( \\(settable\\))? First name");
    const json typed = result("typeText", {{"app", query}, {"text", "Zoë Ångström"}, {"restoreWindow", true}});
    EXPECT_TRUE(titleHas(firefox, "first=Zoë Ångström")) << session->windowTitle(firefox.pid);
    const std::string focused = typed.value("snapshot", json::object()).value("treeText", "");
    EXPECT_NE(focused.substr(focused.rfind('\n')).find("The focused UI element is "), std::string::npos) << focused;
    EXPECT_NE(focused.substr(focused.rfind('\n')).find("First name"), std::string::npos) << focused;

    // A password arrives, and its text never comes back.
    click(query, "^secure text field");
    result("typeText", {{"app", query}, {"text", secret}, {"restoreWindow", true}});
    EXPECT_TRUE(titleHas(firefox, "secret=" + std::to_string(secret.size()))) << session->windowTitle(firefox.pid);
    tree(query);
    for (const std::string& line : session->replies) {
        json reply = json::parse(line);
        // Only the client's own text may come back, as what an action expected.
        if (reply.contains("result") && reply["result"].contains("action") &&
            reply["result"]["action"]["verification"].is_object()) {
            reply["result"]["action"]["verification"].erase("expected");
        }
        EXPECT_EQ(reply.dump().find("hunter2"), std::string::npos) << line;
    }
}

// Fields on a page take "setValue" and "pasteText" in both browsers: each
// value replaces what the field held, a paste lands at the caret, and the
// clipboard the paste borrowed holds what it held before.
TEST_F(Browsers, TextFieldsTakeSetValueAndPaste) {
    using quillonix::platform::linux_desktop::X11Pasteboard;
    const std::string password = "hunter2-Set";
    const std::size_t firstReply = session->replies.size();
    X11Pasteboard clipboard(session->desktop.display());
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::string query = app(browser);
        treeWith(browser, {"^text field.* First name", "^text entry area .*Notes", "^secure text field .*Password"});
        // The second name shares its start with the first: only its end
        // changes, and what is left must not keep the old end. The third
        // shares its end with the second: only its start is typed.
        for (const auto& [pattern, value, shown] :
             {std::tuple{"^text entry area .*Notes", "Zoë Ångström\nline two", "notes=Zoë Ångström"},
              std::tuple{"^text field.* First name", "Ada Lovelace", "first=Ada Lovelace;"},
              std::tuple{"^text field.* First name", "Ada", "first=Ada;"},
              std::tuple{"^text field.* First name", "Countess Ada", "first=Countess Ada;"}}) {
            const json set = setValue(query, pattern, value);
            EXPECT_TRUE(titleHas(browser, shown)) << session->windowTitle(browser.pid) << " " << set.dump();
            EXPECT_EQ(set["action"]["verification"]["state"], "verified") << set["action"].dump();
        }
        // A tab would move the focus on and type the rest elsewhere: no key
        // is typed.
        const auto first = elementIndex(tree(query), "^text field.* First name");
        ASSERT_TRUE(first);
        const json refused =
            session->ask("setValue", {{"app", query}, {"elementIndex", *first}, {"value", "Ada\tByron"}});
        EXPECT_EQ(refused["error"]["code"], "accessibility_error") << refused.dump();
        EXPECT_TRUE(titleHas(browser, "first=Countess Ada;")) << session->windowTitle(browser.pid);
        // The field just set has the focus and, wherever the typing ended,
        // its caret at the end.
        const json pasted = result("pasteText", {{"app", query}, {"text", " Byron"}, {"restoreWindow", true}});
        EXPECT_TRUE(titleHas(browser, "first=Countess Ada Byron;"))
            << session->windowTitle(browser.pid) << " " << pasted.dump();

        // A password field gives no text to splice into: the paste goes
        // through the clipboard, which gets its earlier text back.
        ASSERT_TRUE(clipboard.setString("earlier clipboard", quillonix::platform::pasteboardTypeString));
        setValue(query, "^secure text field .*Password", password);
        EXPECT_TRUE(titleHas(browser, "secret=" + std::to_string(password.size()) + ";"))
            << session->windowTitle(browser.pid);
        const json secretPaste = result("pasteText", {{"app", query}, {"text", "-hunter2"}, {"restoreWindow", true}});
        EXPECT_EQ(secretPaste["action"]["path"], "clipboard") << secretPaste["action"].dump();
        EXPECT_TRUE(titleHas(browser, "secret=" + std::to_string(password.size() + 8) + ";"))
            << session->windowTitle(browser.pid);
        std::string earlier;
        for (const auto& item : clipboard.items()) {
            for (const auto& entry : item.entries) {
                if (entry.type == quillonix::platform::pasteboardTypeString && entry.data) {
                    earlier.assign(entry.data->begin(), entry.data->end());
                }
            }
        }
        EXPECT_EQ(earlier, "earlier clipboard");
    }
    tree(app(session->browsers.back()));
    // Not even as what the request expected.
    for (std::size_t reply = firstReply; reply < session->replies.size(); ++reply) {
        EXPECT_EQ(session->replies[reply].find("hunter2"), std::string::npos) << session->replies[reply];
    }
}

// Browsers hand a selection to PRIMARY, a password field's too (Chromium does
// on select-all), where any client pastes it with a middle click. After keys
// that select in a password field, PRIMARY holds what it held before, or
// nothing when it held nothing, and never the password meanwhile. A name
// field's selection shows that the browser does hand selections on.
TEST_F(Browsers, APasswordNeverStaysOnThePrimarySelection) {
    using namespace quillonix::platform::linux_desktop;
    const std::string password = "hunter2-Primary";
    const std::string display = session->desktop.display();
    // Another application, where the user had selected something.
    X11ClipboardOwner userSelection(X11Connection::open(display), "PRIMARY");
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::string query = app(browser);
        treeWith(browser, {"^text field.* First name", "^secure text field .*Password"});
        setValue(query, "^text field.* First name", "Visible Name");
        // For a few seconds after keys to a password field (the last test's
        // too) the agent puts back whatever the browser hands to PRIMARY:
        // the keys are pressed again until the selection sticks.
        EXPECT_TRUE(waitUntil(
            [&] {
                session->ask("pressKey", {{"app", query}, {"key", "end"}, {"restoreWindow", true}});
                session->ask("pressKey", {{"app", query}, {"key", "shift+home"}, {"restoreWindow", true}});
                return waitUntil([&] { return primarySelectionText(display) == "Visible Name"; }, 1500ms);
            },
            15s))
            << primarySelectionText(display).value_or("(nothing)");

        setValue(query, "^secure text field .*Password", password);
        for (const auto& [method, key, before] :
             {std::tuple{"pressKey", "shift+home", std::optional<std::string>("selected before ✓")},
              std::tuple{"hotkey", "cmd+a", std::optional<std::string>()}}) {
            SCOPED_TRACE(key);
            if (before) {
                ASSERT_TRUE(userSelection.serve({{"UTF8_STRING", std::vector<std::uint8_t>(before->begin(), before->end())}}));
            } else {
                ASSERT_TRUE(userSelection.clear());
            }
            result(method, {{"app", query}, {"key", key}, {"restoreWindow", true}});
            // The browser hands the selection on some time after the reply.
            const auto end = std::chrono::steady_clock::now() + 3s;
            std::optional<std::string> seen;
            while (std::chrono::steady_clock::now() < end) {
                seen = primarySelectionText(display);
                ASSERT_EQ(seen.value_or("").find("hunter2"), std::string::npos) << *seen;
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_EQ(seen, before);
        }
        EXPECT_TRUE(titleHas(browser, "secret=" + std::to_string(password.size()) + ";"))
            << "the keys must not have changed the field: " << session->windowTitle(browser.pid);
    }
}

// Pages drop only a paced drag; the drop target counts drops in the title.
TEST_F(Browsers, DragAndDropLandsOnThePage) {
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::string query = app(browser);
        json reply;
        for (int attempt = 0; attempt < 3 && session->windowTitle(browser.pid).find("dropped=1") == std::string::npos;
             ++attempt) {
            const std::string text = treeWith(browser, {"Drag me", "Drop here"});
            const auto from = elementIndex(text, "Drag me");
            const auto to = elementIndex(text, "Drop here");
            ASSERT_TRUE(from && to) << text;
            reply = session->ask("drag", {{"app", query}, {"restoreWindow", true}, {"fromElementIndex", *from},
                                          {"toElementIndex", *to}});
            titleHas(browser, "dropped=1");
        }
        EXPECT_TRUE(titleHas(browser, "dropped=1")) << session->windowTitle(browser.pid) << " " << reply.dump();
    }
}

TEST_F(Browsers, ALinkLeadsToALongPageWhoseContentStaysAfterScrolling) {
    const Browser& firefox = session->browsers.front();
    const std::string query = app(firefox);
    const json followed = click(query, "^link \\[Long page\\]");
    EXPECT_EQ(actionName(followed), "AXPress") << followed.dump();
    ASSERT_TRUE(titleHas(firefox, "Long top=1")) << session->windowTitle(firefox.pid);
    const std::string text = treeWith(firefox, {"^text Paragraph 1: "});
    result("scroll", {{"app", query}, {"restoreWindow", true}, {"elementIndex", index(text, "^text Paragraph 1: ")},
                      {"direction", "down"}, {"pages", 1}});
    // After the scroll the document still lists the paragraphs in view.
    const std::string scrolled = tree(query);
    EXPECT_TRUE(elementIndex(scrolled, "^text Paragraph \\d+: ")) << scrolled;
}

// A scroll of N pages moves the page about N of its heights, whatever one
// click of the wheel moves in the browser; the page, in the second tab,
// writes how far it has scrolled, in its own heights, into its title.
TEST_F(Browsers, ScrollingByPagesMovesAboutThatManyPages) {
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::string query = app(browser);
        treeWith(browser, {"tab .*Scroll pages=0\\.00"});
        click(query, "tab .*Scroll pages=0\\.00");
        ASSERT_TRUE(titleHas(browser, "Scroll pages=0.00")) << session->windowTitle(browser.pid);
        // The page must be in the tree for the scroll to find it.
        treeWith(browser, {"^text Line 1: "});
        const json window = result("getAppState", {{"app", query}})["snapshot"]["window"];
        const double x = window.value("width", 800.0) / 2;
        const double y = window.value("height", 600.0) * 2 / 3;
        for (const auto& [direction, pagesWanted, expected] :
             {std::tuple{"down", 3.0, 3.0}, std::tuple{"up", 1.5, 1.5}}) {
            SCOPED_TRACE(direction);
            const std::string before = session->windowTitle(browser.pid);
            // Under load Chromium's tree can stay unread for a request; its
            // observation fails then, before the scroll or after it.
            json reply;
            for (int attempt = 0; attempt < 3; ++attempt) {
                reply = session->ask("scroll", {{"app", query}, {"restoreWindow", true}, {"x", x}, {"y", y},
                                                {"direction", direction}, {"pages", pagesWanted}});
                if (reply["ok"] == true || session->windowTitle(browser.pid) != before) break;
            }
            // Smooth scrolling moves on for a while after the last click, and
            // a browser on a loaded machine may leave its title unchanged for
            // a few hundred milliseconds on the way: the page counts as still
            // once its title has held for more than a second.
            double scrolled = -1;
            int unchanged = 0;
            waitUntil(
                [&] {
                    const std::string title = session->windowTitle(browser.pid);
                    std::smatch match;
                    if (title == before || !std::regex_search(title, match, std::regex("pages=([0-9.]+)"))) return false;
                    const double now = std::stod(match[1]);
                    unchanged = now == scrolled ? unchanged + 1 : 0;
                    scrolled = now;
                    std::this_thread::sleep_for(300ms);
                    return unchanged >= 4;
                },
                15s);
            EXPECT_NEAR(scrolled, expected, 0.3) << session->windowTitle(browser.pid) << " " << reply.dump().substr(0, 300);
        }
    }
}

// A scroll aimed at a table taller than the window moves the page (the
// table's centre lies below the window's edge), and a scroll that can move
// nothing, at the top of the page, says so. The page, in the third tab,
// writes how far it stands in its title.
TEST_F(Browsers, AScrollByElementMovesThePageOrSaysItMovedNothing) {
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::string query = app(browser);
        click(query, "tab .*Table pages=");
        ASSERT_TRUE(titleHas(browser, "Table pages=")) << session->windowTitle(browser.pid);
        const auto scrollTable = [&](const std::string& direction, double pages) {
            json reply;
            for (int attempt = 0; attempt < 3 && reply["ok"] != true; ++attempt) {
                const std::string text = treeWith(browser, {"^table Tall table"});
                const auto table = elementIndex(text, "^table Tall table");
                if (!table) continue;
                reply = session->ask("scroll", {{"app", query}, {"restoreWindow", true}, {"elementIndex", *table},
                                                {"direction", direction}, {"pages", pages}});
            }
            EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 500);
            return reply.value("result", json::object()).value("action", json::object()).value("verification", json());
        };
        const json none = scrollTable("up", 1);
        EXPECT_EQ(none["reason"], "not_scrolled") << none.dump();
        EXPECT_EQ(restingPages(browser), 0.0) << session->windowTitle(browser.pid);
        const json down = scrollTable("down", 1);
        EXPECT_EQ(down["state"], "verified") << down.dump();
        EXPECT_NEAR(restingPages(browser), 1.0, 0.3) << session->windowTitle(browser.pid);
    }
}

// Address bars take "setValue" as a person gives them an address, by keys:
// the bar reads it back, and Return goes there. Chromium's bar shows the
// address shortened until it has the focus. Last: it leaves each browser
// on another page.
TEST_F(Browsers, TheAddressBarTakesSetValue) {
    for (const Browser& browser : session->browsers) {
        SCOPED_TRACE(browser.name);
        const std::string query = app(browser);
        ASSERT_EQ(session->windowTitle(browser.pid).find("Long top=1"), std::string::npos);
        const std::string address = "file://" + pages + "long.html?by=address";
        const std::string bar = "^[a-z ]+\\(settable\\) (Address and search bar|.*enter address)";
        const std::string text = treeWith(browser, {bar});
        ASSERT_TRUE(elementIndex(text, bar)) << text;
        const json set = setValue(query, bar, address);
        EXPECT_EQ(set["action"]["verification"]["state"], "verified") << set["action"].dump();
        result("pressKey", {{"app", query}, {"key", "return"}, {"restoreWindow", true}});
        EXPECT_TRUE(titleHas(browser, "Long top=1")) << session->windowTitle(browser.pid);
    }
}

} // namespace
