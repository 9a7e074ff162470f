// The agent on a real desktop with GTK 3 applications: forms, typing,
// values, the clipboard, screenshots, a hung application.
#include "RealDesktopSupport.h"
#include "windows/PngEncodingTestSupport.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

// After GoogleTest, whose names its macros (None, Bool) clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace quillonix::testing;
using nlohmann::json;

namespace {

const std::string formsApp = "zenity --forms --title Signup --add-entry Name --add-password Secret";
const std::string factoryApp = "gtk3-widget-factory";

// The process behind the clipboard's owner window, as the X server knows it.
std::optional<int> clipboardOwnerPid(const std::string& display) {
    auto connection = quillonix::platform::linux_desktop::X11Connection::open(display);
    if (!connection) return std::nullopt;
    const auto lock = connection->lock();
    const unsigned long owner = XGetSelectionOwner(connection->display(), connection->atom("CLIPBOARD"));
    if (owner == 0) return std::nullopt;
    return quillonix::platform::linux_desktop::windowOwnerPid(*connection, owner);
}

// Ended, reaped or not (an orphan is reaped by whoever adopted it).
bool waitUntilGone(int pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto state = line.rfind(") ");
        if (state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z') return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class RealDesktop : public AgentOnDesktop {
protected:
    void SetUp() override { startDesktop({formsApp, factoryApp}, {"zenity", "gtk3-widget-factory"}); }

    // Presses the form's OK and waits for zenity to print what it holds.
    bool submitForms(const std::string& expected) {
        ask("click", {{"app", "zenity"}, {"elementIndex", index(tree("zenity"), "^button OK$")}});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (desktop->applicationOutput().find(expected) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
};

TEST_F(RealDesktop, TreesShowTheRolesAndNamesOfRealApplications) {
    EXPECT_NE(agent->process().standardError().find("desktop: real X11 desktop on :"), std::string::npos)
        << agent->process().standardError();
    const std::string forms = tree("zenity");
    for (const char* pattern : {"^dialog Signup$", "^button OK$", "^button Cancel$", "^text field \\(settable\\) Name(,|$)",
                                "^secure text field \\(settable\\) Secret, Value: \\[redacted\\]", "^text Name$"}) {
        EXPECT_TRUE(elementIndex(forms, pattern)) << pattern << " not in\n" << forms;
    }
    const std::vector<std::string> factoryPatterns = {
        "^standard window$", "^check box checkbutton, Value: 0$", "^check box \\(disabled\\) checkbutton",
        "^text field \\(settable\\) label, Value: 50(,|$)", "^tab \\(selected\\) page 1$",
        "^slider \\(settable\\), Value: 50$", "^button Close$"};
    const auto complete = [&](const std::string& text) {
        return std::all_of(factoryPatterns.begin(), factoryPatterns.end(),
                           [&](const std::string& pattern) { return elementIndex(text, pattern).has_value(); });
    };
    // GTK adds the title bar's buttons a moment after the window first shows.
    std::string factory = tree("gtk3-widget-factory");
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         !complete(factory) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        factory = tree("gtk3-widget-factory");
    }
    for (const std::string& pattern : factoryPatterns) {
        EXPECT_TRUE(elementIndex(factory, pattern)) << pattern << " not in\n" << factory;
    }
}

TEST_F(RealDesktop, TypedTextAndSetValuesArriveInTheApplications) {
    // Typing goes to the focused element: a click on the field focuses it.
    const std::string typed = "héllo 😀 wörld";
    ask("click", {{"app", "zenity"}, {"elementIndex", index(tree("zenity"), "^text field \\(settable\\) Name(,|$)")}});
    const json typing = result("typeText", {{"app", "zenity"}, {"text", typed}, {"restoreWindow", true}});
    EXPECT_EQ(typing["action"]["verification"]["state"], "verified") << typing.dump();

    const std::string factory = tree("gtk3-widget-factory");
    const json set = result("setValue", {{"app", "gtk3-widget-factory"},
                                         {"elementIndex", index(factory, "^text field \\(settable\\) label, Value: 50(,|$)")},
                                         {"value", "42"}});
    EXPECT_EQ(set["action"]["verification"]["state"], "verified") << set.dump();
    bool sawSetValue = false;
    for (const json& spin : desktop->accessibleObjects(desktop->pid(1), "spin button")) {
        sawSetValue = sawSetValue || spin["value"] == 42.0;
    }
    EXPECT_TRUE(sawSetValue);

    // Submitted, the form prints each field, separated by bars.
    EXPECT_TRUE(submitForms(typed + "|")) << desktop->applicationOutput();
}

TEST_F(RealDesktop, ClickingACheckBoxTogglesIt) {
    const auto checked = [&] {
        std::vector<bool> states;
        for (const json& box : desktop->accessibleObjects(desktop->pid(1), "check box")) {
            const auto& names = box["states"];
            states.push_back(std::find(names.begin(), names.end(), "checked") != names.end());
        }
        return states;
    };
    const std::vector<bool> before = checked();
    const std::string factory = tree("gtk3-widget-factory");
    const int box = index(factory, "^check box checkbutton, Value: 0$");
    const json clicked = result("click", {{"app", "gtk3-widget-factory"}, {"elementIndex", box}});
    EXPECT_NE(clicked["snapshot"]["treeText"].get<std::string>().find(std::to_string(box) +
                                                                      " check box checkbutton, Value: 1"),
              std::string::npos)
        << clicked.dump();
    const std::vector<bool> after = checked();
    ASSERT_EQ(before.size(), after.size());
    int toggled = 0;
    for (std::size_t at = 0; at < before.size(); ++at) toggled += before[at] != after[at];
    EXPECT_EQ(toggled, 1);
}

TEST_F(RealDesktop, ScreenshotIsAPngOfTheWindow) {
    // A click brings the window to the front: without a compositor the
    // server keeps no pixels of covered parts.
    ask("click", {{"app", "zenity"}, {"elementIndex", index(tree("zenity"), "^text Name$")}});
    const json reply = ask("getAppState", {{"app", "zenity"}, {"noScreenshot", false}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const json& shot = reply["result"]["screenshot"];
    ASSERT_TRUE(shot.is_object()) << reply["result"]["screenshotStatus"].dump();
    const json& window = reply["result"]["snapshot"]["window"];
    const auto png = decodePng(base64Decoded(shot["data"].get<std::string>()));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->image.width, window["width"]);
    EXPECT_EQ(png->image.height, window["height"]);
    EXPECT_EQ(shot["width"], window["width"]);
    std::set<std::uint32_t> colours;
    for (std::size_t at = 0; at + 3 < png->image.rgba.size(); at += 4) {
        colours.insert(png->image.rgba[at] << 16 | png->image.rgba[at + 1] << 8 | png->image.rgba[at + 2]);
    }
    // Text, buttons and the title bar, not a flat or black rectangle.
    EXPECT_GT(colours.size(), 20u);
}

TEST_F(RealDesktop, PasswordTextNeverAppearsInAReply) {
    const std::string secret = "hunter2-Quillonix";
    const int field = index(tree("zenity"), "^secure text field \\(settable\\)");
    ask("click", {{"app", "zenity"}, {"elementIndex", field}});
    ask("typeText", {{"app", "zenity"}, {"text", secret}, {"restoreWindow", true}});
    tree("zenity");
    ask("setValue", {{"app", "zenity"}, {"elementIndex", field}, {"value", secret + "!"}});
    ask("getAppState", {{"app", "zenity"}, {"noScreenshot", false}});
    // Only the client's own text may come back, as what the action expected.
    for (const std::string& line : replies) {
        json reply = json::parse(line);
        if (reply["result"].contains("action")) reply["result"]["action"]["verification"].erase("expected");
        EXPECT_EQ(reply.dump().find("hunter2"), std::string::npos) << line;
    }
    // It did arrive: the submitted form prints it.
    EXPECT_TRUE(submitForms("|" + secret + "!")) << desktop->applicationOutput();
}

TEST_F(RealDesktop, PastedTextArrivesAndTheClipboardKeepsEveryTarget) {
    using quillonix::platform::PasteboardEntry;
    using quillonix::platform::PasteboardItem;
    // Another application's clipboard: several targets, one large enough to
    // travel in increments.
    std::vector<std::uint8_t> large(300 * 1024);
    for (std::size_t at = 0; at < large.size(); ++at) large[at] = static_cast<std::uint8_t>(at * 7 + at / 1024);
    const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const PasteboardItem previous{{
        {quillonix::platform::pasteboardTypeString, bytes("before ✓")},
        {"text/html", bytes("<b>before</b>")},
        {"application/x-quillonix-probe", large},
    }};
    quillonix::platform::linux_desktop::X11Pasteboard otherApplication(desktop->display());
    ASSERT_TRUE(otherApplication.writeItems({previous}));

    // Every target the other application offered, byte for byte.
    const auto expectPreviousClipboard = [&] {
        quillonix::platform::linux_desktop::X11Pasteboard reader(desktop->display());
        const auto items = reader.items();
        ASSERT_EQ(items.size(), 1u);
        for (const PasteboardEntry& entry : previous.entries) {
            const auto found = std::find_if(items[0].entries.begin(), items[0].entries.end(),
                                            [&](const PasteboardEntry& candidate) { return candidate.type == entry.type; });
            ASSERT_NE(found, items[0].entries.end()) << entry.type;
            EXPECT_TRUE(found->data == entry.data) << entry.type;
        }
    };

    // A GTK field takes the text through accessibility.
    const int spin = index(tree("gtk3-widget-factory"), "^text field \\(settable\\) label, Value: 50(,|$)");
    ask("click", {{"app", "gtk3-widget-factory"}, {"elementIndex", spin}});
    ask("hotkey", {{"app", "gtk3-widget-factory"}, {"key", "cmd+a"}, {"restoreWindow", true}});
    const json pasted =
        result("pasteText", {{"app", "gtk3-widget-factory"}, {"text", "77"}, {"restoreWindow", true}});
    EXPECT_EQ(pasted["action"]["path"], "accessibility") << pasted.dump();
    bool arrived = false;
    for (const json& object : desktop->accessibleObjects(desktop->pid(1), "spin button")) {
        arrived = arrived || object["text"] == "77";
    }
    EXPECT_TRUE(arrived) << pasted.dump();
    expectPreviousClipboard();

    // A password field's text cannot be read, so the text goes through the
    // clipboard and the paste key, after what the field already holds, and
    // the clipboard is put back after.
    const std::string secret = "pasted ✓ sésame";
    ask("click", {{"app", "zenity"}, {"elementIndex", index(tree("zenity"), "^secure text field \\(settable\\)")}});
    ask("typeText", {{"app", "zenity"}, {"text", "typed-"}, {"restoreWindow", true}});
    const json borrowed = result("pasteText", {{"app", "zenity"}, {"text", secret}, {"restoreWindow", true}});
    EXPECT_EQ(borrowed["action"]["path"], "clipboard") << borrowed.dump();
    expectPreviousClipboard();
    EXPECT_TRUE(submitForms("|typed-" + secret)) << desktop->applicationOutput();

    // The agent served what it put back; once it has ended, a keeper of its
    // own serves it (no clipboard manager runs here), until someone copies.
    ASSERT_EQ(ask("terminate")["ok"], true);
    ASSERT_EQ(agent->process().waitForExit(10s), 0) << agent->process().standardError();
    expectPreviousClipboard();
    const std::optional<int> keeper = clipboardOwnerPid(desktop->display());
    ASSERT_TRUE(keeper);
    const std::shared_ptr<void> stopKeeper(nullptr, [pid = *keeper](void*) { ::kill(pid, SIGKILL); });
    EXPECT_NE(*keeper, agent->process().pid());
    EXPECT_NE(*keeper, ::getpid());
    ASSERT_TRUE(otherApplication.setString("copied later", quillonix::platform::pasteboardTypeString));
    EXPECT_TRUE(waitUntilGone(*keeper, 10s));
}

TEST_F(RealDesktop, AHungApplicationDoesNotHoldTheAgent) {
    const int factory = desktop->pid(1);
    ASSERT_EQ(::kill(factory, SIGSTOP), 0);
    // Whatever the answer, it comes; and the other application still answers.
    const json stopped = ask("getAppState", {{"app", "gtk3-widget-factory"}}, 15s);
    EXPECT_TRUE(stopped.value("ok", false) || stopped["error"].value("code", "") != "no reply") << stopped.dump();
    EXPECT_EQ(ask("getAppState", {{"app", "zenity"}}, 15s)["ok"], true);
    ASSERT_EQ(::kill(factory, SIGCONT), 0);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    bool answers = false;
    while (!answers && std::chrono::steady_clock::now() < deadline) {
        answers = ask("getAppState", {{"app", "gtk3-widget-factory"}}).value("ok", false);
        if (!answers) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(answers);
}

// A Tk program: it has no desktop entry and its process is only "python3".
class TkApplication : public AgentOnDesktop {
protected:
    void SetUp() override {
        const std::string script = directory.write("tally.py", R"(import tkinter
root = tkinter.Tk(className="Tallybook")
root.title("Tally")
tkinter.Button(root, text="Add").pack()
root.mainloop()
)");
        startDesktop({"python3 " + script}, {});
    }
};

TEST_F(TkApplication, IsNamedByItsWindowClass) {
    // The class the program gave its window, as the X server holds it.
    std::string windowClass;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (windowClass.empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "no window of the Tk program (does python3 have tkinter? Debian: python3-tk)\n"
            << desktop->applicationOutput();
        std::this_thread::sleep_for(100ms);
        auto x11 = quillonix::platform::linux_desktop::X11Connection::open(desktop->display());
        if (!x11) continue;
        const auto lock = x11->lock();
        for (const unsigned long window :
             x11->cardinals(x11->root(), "_NET_CLIENT_LIST", "WINDOW").value_or(std::vector<unsigned long>{})) {
            if (quillonix::platform::linux_desktop::windowOwnerPid(*x11, window) != desktop->pid(0)) continue;
            XClassHint hint{};
            if (XGetClassHint(x11->display(), window, &hint)) {
                if (hint.res_class) windowClass = hint.res_class;
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
        }
    }
    ASSERT_EQ(windowClass, "Tallybook");

    const json apps = result("listApps", json::object());
    json listed;
    for (const json& app : apps["apps"]) {
        if (app["pid"] == desktop->pid(0)) listed = app;
    }
    EXPECT_EQ(listed["name"], windowClass) << apps.dump() << " pid " << desktop->pid(0);
    // Its windows are found, and belong to it, under that name.
    const json windows = result("listWindows", {{"app", windowClass}})["windows"];
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const json& window) {
        return window["app"]["pid"] == desktop->pid(0) && window["app"]["name"] == windowClass;
    })) << windows.dump();
}

} // namespace
