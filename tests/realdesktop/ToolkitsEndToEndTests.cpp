// The agent on a real desktop with the toolkits besides GTK 3's plain
// windows: GTK 4 applications and popovers, Qt 5 and Qt 6 applications, and
// GTK 3's open popups and context menus.
#include "RealDesktopSupport.h"
#include "ThrowawayDesktop.h"
#include "windows/PngEncodingTestSupport.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11ImageCapture.h"
#include "platform/linux/x11/X11PopupWindows.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace quillonix::testing;
using nlohmann::json;
namespace linux_desktop = quillonix::platform::linux_desktop;

namespace {

bool running(int pid) {
    if (::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto state = line.rfind(')');
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] != 'Z';
}

// The first of the application's objects of `role` that `matches`, polled
// until it appears, since the application answers input in its own time.
std::optional<json> awaitObject(const ThrowawayBusDesktop& desktop, int pid, const std::string& role,
                                const std::function<bool(const json&)>& matches) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        for (const json& object : desktop.accessibleObjects(pid, role)) {
            if (matches(object)) return object;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// Acts until `done` holds, at most `attempts` times, waiting a few seconds
// after each try. Under load an application may answer after the agent
// stopped waiting and the agent then reports a failure: an agent looks again
// before it tries again, and so do these tests.
bool actUntil(const std::function<void()>& act, const std::function<bool()>& done, int attempts = 3) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        act();
        const auto deadline = std::chrono::steady_clock::now() + 4s;
        do {
            if (done()) return true;
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < deadline);
    }
    return false;
}

bool hasState(const json& object, const std::string& state) {
    const json& states = object["states"];
    return std::find(states.begin(), states.end(), state) != states.end();
}

struct ScreenComparison {
    std::size_t pixels = 0;
    std::size_t same = 0;  // as the X server shows them in the same place
    std::size_t black = 0;
    std::string problem;  // why nothing was compared
};

// Compares the part of an observation's screenshot that covers `area` (screen
// points; the screenshot holds only what lies within the window) with what
// the X server shows there now.
ScreenComparison compareWithScreen(const std::string& display, const json& observed,
                                   const quillonix::platform::Rect& area) {
    ScreenComparison comparison;
    const json& window = observed["result"]["snapshot"]["window"];
    quillonix::platform::Rect box = area;
    if (window.is_object()) {
        const double left = window["x"].get<double>(), top = window["y"].get<double>();
        const double right = std::min(area.origin.x + area.size.width, left + window["width"].get<double>());
        const double bottom = std::min(area.origin.y + area.size.height, top + window["height"].get<double>());
        box.origin = {std::max(area.origin.x, left), std::max(area.origin.y, top)};
        box.size = {std::max(0.0, right - box.origin.x), std::max(0.0, bottom - box.origin.y)};
    }
    const json& shot = observed["result"]["screenshot"];
    comparison.problem = "no screenshot of the window " + window.dump();
    if (!shot.is_object()) return comparison;
    const auto png = decodePng(base64Decoded(shot["data"].get<std::string>()));
    if (!png || png->image.width != window["width"].get<int>()) return comparison;
    comparison.problem = "the screenshot (" + std::to_string(png->image.width) + " x " +
                         std::to_string(png->image.height) + ") does not hold the area " + std::to_string(box.origin.x) +
                         ", " + std::to_string(box.origin.y) + " (" + std::to_string(box.size.width) + " x " +
                         std::to_string(box.size.height) + ") of the window " + window.dump();
    auto x11 = linux_desktop::X11Connection::open(display);
    if (!x11) return comparison;
    linux_desktop::X11ImageReader reader(x11);
    std::optional<quillonix::platform::PixelImage> screen;
    {
        auto lock = x11->lock();
        screen = reader.read(x11->root(), static_cast<int>(box.origin.x), static_cast<int>(box.origin.y),
                             static_cast<int>(box.size.width), static_cast<int>(box.size.height));
    }
    if (!screen) return comparison;
    const int left = static_cast<int>(box.origin.x) - window["x"].get<int>();
    const int top = static_cast<int>(box.origin.y) - window["y"].get<int>();
    if (left < 0 || top < 0 || left + screen->width > png->image.width || top + screen->height > png->image.height) {
        return comparison;
    }
    comparison.problem.clear();
    comparison.pixels = static_cast<std::size_t>(screen->width) * screen->height;
    for (int row = 0; row < screen->height; ++row) {
        for (int column = 0; column < screen->width; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * screen->width + column) * 4;
            const std::size_t in = (static_cast<std::size_t>(top + row) * png->image.width + left + column) * 4;
            comparison.same += std::equal(&screen->rgba[at], &screen->rgba[at] + 3, &png->image.rgba[in]);
            comparison.black += png->image.rgba[in] + png->image.rgba[in + 1] + png->image.rgba[in + 2] == 0;
        }
    }
    return comparison;
}

quillonix::platform::Rect rectOf(const json& extents) {
    return {{extents[0].get<double>(), extents[1].get<double>()}, {extents[2].get<double>(), extents[3].get<double>()}};
}

class GtkFour : public AgentOnDesktop {
protected:
    void SetUp() override { startDesktop({"gtk4-demo --run=dialog"}, {"gtk4-demo"}); }
};

TEST_F(GtkFour, TreeShowsTheWidgetsAndClicksArriveByPointAndByElement) {
    const std::string dialogs = tree("gtk4-demo");
    for (const char* pattern : {"^standard window Dialogs(,|$)", "^button .*Message Dialog$", "^button .*Interactive Dialog$",
                                "^text Entry 2(,|$)", "^text field \\(settable\\) Entry 1"}) {
        EXPECT_TRUE(elementIndex(dialogs, pattern)) << pattern << " not in\n" << dialogs;
    }

    // GTK 4 names a button with a mnemonic by its label's marked text and
    // then its label's name: the agent reads the label once, unmarked.
    const int pid = desktop->pid(0);
    const auto marked = awaitObject(*desktop, pid, "push button", [](const json& object) {
        return object["name"].get<std::string>().find("_Message Dialog") != std::string::npos;
    });
    ASSERT_TRUE(marked) << "gtk4-demo no longer marks the mnemonic in the button's name";
    const std::string messageLine = "^button Message Dialog$";
    EXPECT_TRUE(elementIndex(dialogs, messageLine)) << dialogs;
    EXPECT_EQ(dialogs.find("_Message"), std::string::npos) << dialogs;
    const std::string lines = dialogs.substr(0, dialogs.find("\nThe focused UI element"));
    EXPECT_EQ(lines.find("Message Dialog", lines.find("Message Dialog") + 1), std::string::npos)
        << "the label is shown twice:\n" << dialogs;

    // A click at a point: GTK 4 tells where the field is inside the window's
    // content, the X server where that content is inside the window.
    const auto entry = awaitObject(*desktop, pid, "text", [](const json& object) { return object["name"] == "Entry 1"; });
    ASSERT_TRUE(entry && entry->at("extents").is_array());
    const json windows = result("listWindows", {{"app", "gtk4-demo"}})["windows"];
    ASSERT_EQ(windows.size(), 1u) << windows.dump();
    auto x11 = linux_desktop::X11Connection::open(desktop->display());
    ASSERT_NE(x11, nullptr);
    std::optional<quillonix::platform::Rect> content;
    {
        auto lock = x11->lock();
        content = x11->rootRectangle(windows[0]["id"].get<unsigned long>());
    }
    ASSERT_TRUE(content);
    const json& box = entry->at("extents");
    const double x = content->origin.x - windows[0]["x"].get<double>() + box[0].get<double>() + box[2].get<double>() / 2;
    const double y = content->origin.y - windows[0]["y"].get<double>() + box[1].get<double>() + box[3].get<double>() / 2;
    const json clicked = result("click", {{"app", "gtk4-demo"}, {"x", x}, {"y", y}});
    EXPECT_FALSE(clicked.is_null());
    EXPECT_TRUE(awaitObject(*desktop, pid, "text", [](const json& object) {
        return object["name"] == "Entry 1" && hasState(object, "focused");
    })) << clicked.dump();
    // The agent sees the focus where the application has it.
    const json focused = result("getAppState", {{"app", "gtk4-demo"}})["snapshot"];
    const auto field = elementIndex(focused["treeText"], "^text field \\(settable\\) Entry 1");
    ASSERT_TRUE(field) << focused.dump();
    EXPECT_EQ(focused["focusedElementId"], *field) << focused.dump();

    // A press by element opens the message dialog.
    const int button = index(tree("gtk4-demo"), messageLine);
    result("click", {{"app", "gtk4-demo"}, {"elementIndex", button}});
    EXPECT_TRUE(awaitObject(*desktop, pid, "label", [](const json& object) {
        return object["name"] == "Has been shown once";
    }));
}

// Qt applications answer object by object and may take a typed text after
// the agent stopped waiting: the text is typed until the application itself
// shows it, at most twice.
class QtApplication : public AgentOnDesktop {
protected:
    void typeAndReadBack(const std::string& app, int pid, const std::string& typed) {
        json typing;
        EXPECT_TRUE(actUntil(
            [&] { typing = ask("typeText", {{"app", app}, {"text", typed}, {"restoreWindow", true}}); },
            [&] {
                return awaitObject(*desktop, pid, "text", [&](const json& object) {
                           return object["text"].is_string() &&
                                  object["text"].get<std::string>().find(typed) != std::string::npos;
                       }).has_value();
            },
            2))
            << typing.dump();
    }
};

class QtFive : public QtApplication {
protected:
    // Qt exposes its objects only when told to or when the desktop's
    // accessibility switch was on when it started.
    void SetUp() override {
        startDesktop({"env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 featherpad"}, {"featherpad"});
    }
};

TEST_F(QtFive, ApplicationOutlivesEveryRequestAndTypedTextArrives) {
    const int pid = desktop->pid(0);
    std::string text;
    // Qt answers object by object; the first reads may come before its editor is made.
    actUntil([] {}, [&] { return elementIndex(text = tree("featherpad"), "^text entry area \\(.*settable").has_value(); });
    EXPECT_TRUE(running(pid));
    for (const char* pattern : {"^standard window Untitled$", "^menu item File$", "^menu item Edit$", "^tab .*Untitled"}) {
        EXPECT_TRUE(elementIndex(text, pattern)) << pattern << " not in\n" << text;
    }
    const std::string typed = "Grüße aus Qt ✓";
    ask("click", {{"app", "featherpad"}, {"elementIndex", index(text, "^text entry area \\(.*settable")}});
    EXPECT_TRUE(running(pid));
    typeAndReadBack("featherpad", pid, typed);
    EXPECT_TRUE(running(pid));
    const json shot = ask("getAppState", {{"app", "featherpad"}, {"noScreenshot", false}});
    EXPECT_EQ(shot["ok"], true) << shot.dump().substr(0, 2000);
    EXPECT_TRUE(running(pid));
    // The menu opened from the menu bar is listed after the item that opened it.
    std::string menu;
    EXPECT_TRUE(actUntil([&] { ask("click", {{"app", "featherpad"}, {"elementIndex", index(tree("featherpad"), "^menu item File$")}}); },
                         [&] { return elementIndex(menu = tree("featherpad"), "^menu item Save As").has_value(); }))
        << menu;
    EXPECT_TRUE(running(pid));

    // An item pressed by element closes its menu as a click would: the
    // application shows a second tab and no open menu, and the next click
    // by element reaches the new tab's editor, which takes typed text.
    const json pressed = ask("click", {{"app", "featherpad"}, {"elementIndex", index(menu, "^menu item New$")}});
    EXPECT_EQ(pressed["result"]["action"]["actionName"], "AXPress") << pressed.dump().substr(0, 2000);
    EXPECT_TRUE(awaitObject(*desktop, pid, "page tab", [&](const json&) {
        return desktop->accessibleObjects(pid, "page tab").size() == 2;
    })) << desktop->accessibleObjects(pid, "page tab").size();
    const auto openMenus = [&] {
        std::size_t open = 0;
        for (const json& object : desktop->accessibleObjects(pid, "popup menu")) open += hasState(object, "showing");
        return open;
    };
    EXPECT_EQ(openMenus(), 0u);
    std::string after;
    actUntil([] {}, [&] { return elementIndex(after = tree("featherpad"), "^text entry area \\(.*settable").has_value(); });
    EXPECT_FALSE(elementIndex(after, "^menu item Save As")) << after;
    ask("click", {{"app", "featherpad"}, {"elementIndex", index(after, "^text entry area \\(.*settable")}});
    typeAndReadBack("featherpad", pid, "Nach dem Menü");
    EXPECT_TRUE(running(pid));
}

// Qt answers a press only after its handler returns, and an item that opens
// a modal dialog returns when the dialog closes: the press is done all the
// same, once, and the dialog is there to be seen and operated by element.
TEST_F(QtFive, AnItemThatOpensAModalDialogIsPressedOnceAndTheDialogAnswers) {
    const int pid = desktop->pid(0);
    const auto showingDialogs = [&] {
        std::size_t showing = 0;
        for (const json& object : desktop->accessibleObjects(pid, "dialog")) showing += hasState(object, "showing");
        return showing;
    };
    std::string menu;
    EXPECT_TRUE(actUntil([&] { ask("click", {{"app", "featherpad"}, {"elementIndex", index(tree("featherpad"), "^menu item File$")}}); },
                         [&] { return elementIndex(menu = tree("featherpad"), "^menu item Open").has_value(); }))
        << menu;
    const json pressed = ask("click", {{"app", "featherpad"}, {"elementIndex", index(menu, "^menu item Open")}});
    ASSERT_EQ(pressed["ok"], true) << pressed.dump().substr(0, 2000);
    EXPECT_EQ(pressed["result"]["action"]["actionName"], "AXPress") << pressed.dump().substr(0, 2000);
    EXPECT_TRUE(awaitObject(*desktop, pid, "dialog", [&](const json& object) { return hasState(object, "showing"); }));
    EXPECT_EQ(showingDialogs(), 1u);
    EXPECT_TRUE(running(pid));

    // The application goes on answering inside the dialog's loop: its tree
    // is read, and its Cancel button closes it.
    std::string dialog;
    EXPECT_TRUE(actUntil([] {}, [&] { return elementIndex(dialog = tree("featherpad"), "^button Cancel").has_value(); }))
        << dialog;
    const json cancelled = ask("click", {{"app", "featherpad"}, {"elementIndex", index(dialog, "^button Cancel")}});
    EXPECT_EQ(cancelled["ok"], true) << cancelled.dump().substr(0, 2000);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (showingDialogs() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(showingDialogs(), 0u);
    const std::string after = tree("featherpad");
    EXPECT_TRUE(elementIndex(after, "^standard window Untitled$")) << after;
}

class GtkThreePopups : public AgentOnDesktop {
protected:
    void SetUp() override { startDesktop({"gtk3-widget-factory"}, {"gtk3-widget-factory"}); }
};

TEST_F(GtkThreePopups, AnOpenComboBoxListsItsItemsAndShowsInTheScreenshot) {
    const std::string app = "gtk3-widget-factory";
    const int pid = desktop->pid(0);
    // The open menu hangs after the combo box that opened it. Under load the
    // application may answer the press after the agent stopped waiting, and
    // the agent then says so: an agent looks again before it presses again.
    json observed;
    std::string text;
    std::optional<int> combo, middle;
    const auto observe = [&] {
        observed = ask("getAppState", {{"app", app}, {"noScreenshot", false}});
        const json& value = observed["result"]["snapshot"]["treeText"];
        text = value.is_string() ? value.get<std::string>() : std::string();
        combo = elementIndex(text, "^combo box Left$");
        middle = elementIndex(text, "^menu item Middle$");
        return combo && middle;
    };
    ASSERT_TRUE(actUntil([&] { ask("click", {{"app", app}, {"elementIndex", index(tree(app), "^combo box Left$")}}); },
                         observe))
        << text;
    ASSERT_TRUE(combo && middle) << text;
    EXPECT_EQ(*middle, *combo + 3) << text;  // the menu, "Left", "Middle"

    // The popup is its own X window above the frame; the screenshot shows
    // it as the screen does.
    const auto menu = awaitObject(*desktop, pid, "menu", [](const json& object) { return hasState(object, "showing"); });
    ASSERT_TRUE(menu && menu->at("extents").is_array());
    ASSERT_TRUE(observed["result"]["screenshot"].is_object()) << observed["result"]["screenshotStatus"].dump();
    const ScreenComparison seen = compareWithScreen(desktop->display(), observed, rectOf(menu->at("extents")));
    ASSERT_GT(seen.pixels, 0u) << seen.problem;
    EXPECT_EQ(seen.same, seen.pixels);
    EXPECT_LT(seen.black, seen.pixels / 2);

    // An item is chosen by element: the combo box that showed "Left" shows "Middle" beside the one
    // that always did.
    std::vector<std::string> names;
    json chosen;
    actUntil(
        [&] {
            if (const auto item = elementIndex(tree(app), "^menu item Middle$")) {
                chosen = ask("click", {{"app", app}, {"elementIndex", *item}});
            }
        },
        [&] {
            names.clear();
            for (const json& box : desktop->accessibleObjects(pid, "combo box")) names.push_back(box["name"]);
            return std::count(names.begin(), names.end(), "Middle") == 2;
        });
    EXPECT_EQ(std::count(names.begin(), names.end(), "Middle"), 2) << chosen.dump();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Left"), 0);
}

class GtkThreeContextMenu : public AgentOnDesktop {
protected:
    // Settings and sessions of its own: mousepad otherwise offers to restore
    // the last session when one was cut short.
    void SetUp() override {
        startDesktop({"env GSETTINGS_BACKEND=memory XDG_CONFIG_HOME=" + directory.path() +
                      " XDG_DATA_HOME=" + directory.path() + " mousepad"},
                     {"mousepad"});
    }
};

TEST_F(GtkThreeContextMenu, ARightClickMenuIsListedShownAndChosenFrom) {
    const std::string app = "mousepad";
    const int pid = desktop->pid(0);
    const std::string line = "Zeile ✓";
    ask("click", {{"app", app}, {"elementIndex", index(tree(app), "^text entry area \\(settable")}});
    const auto hasText = [&](const std::string& wanted) {
        return awaitObject(*desktop, pid, "text", [&](const json& object) {
            return object["text"].is_string() && object["text"].get<std::string>().find(wanted) != std::string::npos;
        });
    };
    ASSERT_TRUE(actUntil([&] { ask("typeText", {{"app", app}, {"text", line}, {"restoreWindow", true}}); },
                         [&] { return hasText(line).has_value(); }, 2));

    // The menu opens where the editor is clicked; no element opened it, so
    // it closes the window's tree.
    const auto editor = hasText(line);
    ASSERT_TRUE(editor && editor->at("extents").is_array());
    const json window = result("getAppState", {{"app", app}})["snapshot"]["window"];
    const quillonix::platform::Rect area = rectOf(editor->at("extents"));
    // Near the typed line, so that the menu opens down into the window.
    const double x = area.origin.x + std::min(40.0, area.size.width / 2) - window["x"].get<double>();
    const double y = area.origin.y + std::min(12.0, area.size.height / 2) - window["y"].get<double>();
    json observed;
    std::string text;
    std::optional<int> editorLine, item;
    ASSERT_TRUE(actUntil([&] { ask("click", {{"app", app}, {"x", x}, {"y", y}, {"mouseButton", "right"}}); },
                         [&] {
                             observed = ask("getAppState", {{"app", app}, {"noScreenshot", false}});
                             const json& value = observed["result"]["snapshot"]["treeText"];
                             text = value.is_string() ? value.get<std::string>() : std::string();
                             editorLine = elementIndex(text, "^text entry area");
                             item = elementIndex(text, "^menu item Duplicate Line");
                             return editorLine && item;
                         }))
        << text;
    EXPECT_GT(*item, *editorLine) << text;
    EXPECT_TRUE(elementIndex(text, "^menu item Paste(,|$)")) << text;
    EXPECT_EQ(result("listWindows", {{"app", app}})["windows"].size(), 1u);

    const auto menu = awaitObject(*desktop, pid, "menu", [](const json& object) {
        return object["name"] == "" && hasState(object, "showing");
    });
    ASSERT_TRUE(menu && menu->at("extents").is_array());
    const ScreenComparison seen = compareWithScreen(desktop->display(), observed, rectOf(menu->at("extents")));
    ASSERT_GT(seen.pixels, 0u) << seen.problem;
    EXPECT_EQ(seen.same, seen.pixels);

    // Chosen by element, the item acts on the editor.
    const json chosen = ask("click", {{"app", app}, {"elementIndex", *item}});
    EXPECT_TRUE(hasText(line + "\n" + line)) << chosen.dump();
}

class GtkFourPopover : public AgentOnDesktop {
protected:
    void SetUp() override { startDesktop({"gtk4-demo --run=dropdown"}, {"gtk4-demo"}); }
};

TEST_F(GtkFourPopover, AnOpenPopoverIsListedShownAndChosenFrom) {
    const std::string app = "gtk4-demo";
    const int pid = desktop->pid(0);
    // What the first drop-down shows, where it shows it (its width follows
    // the text).
    const auto shown = awaitObject(*desktop, pid, "label", [](const json& object) { return object["name"] == "1 minute"; });
    ASSERT_TRUE(shown && shown->at("extents").is_array());

    json observed;
    std::string text;
    std::optional<int> combo, popover, item;
    ASSERT_TRUE(actUntil([&] { ask("click", {{"app", app}, {"elementIndex", index(tree(app), "^combo box")}}); },
                         [&] {
                             observed = ask("getAppState", {{"app", app}, {"noScreenshot", false}});
                             const json& value = observed["result"]["snapshot"]["treeText"];
                             text = value.is_string() ? value.get<std::string>() : std::string();
                             combo = elementIndex(text, "^combo box");
                             // GTK names the popover by its type, which is no name.
                             popover = elementIndex(text, "^container, Secondary Actions: default\\.activate$");
                             item = elementIndex(text, "^cell 5 minutes$");
                             return combo && popover && item;
                         }))
        << text;
    EXPECT_EQ(*popover, *combo + 1) << text;

    // The popover is a popup window of its own over the application's.
    auto x11 = linux_desktop::X11Connection::open(desktop->display());
    ASSERT_NE(x11, nullptr);
    std::vector<quillonix::platform::Rect> popups;
    {
        auto lock = x11->lock();
        popups = linux_desktop::popupWindowAreas(*x11, pid);
    }
    ASSERT_EQ(popups.size(), 1u);
    const ScreenComparison seen = compareWithScreen(desktop->display(), observed, popups[0]);
    ASSERT_GT(seen.pixels, 0u) << seen.problem;
    EXPECT_EQ(seen.same, seen.pixels);
    EXPECT_LT(seen.black, seen.pixels / 2);

    // GTK 4 says where the popover's cells are as if inside the window: a
    // click by element must land on the popover all the same.
    const json chosen = ask("click", {{"app", app}, {"elementIndex", *item}});
    EXPECT_TRUE(awaitObject(*desktop, pid, "label", [&](const json& object) {
        return object["name"] == "5 minutes" && object["extents"][0] == shown->at("extents")[0] &&
               object["extents"][1] == shown->at("extents")[1];
    })) << chosen.dump();
}

class QtSix : public QtApplication {
protected:
    void SetUp() override {
        const std::string messages = directory.write("greeter.ts", R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Greeter</name>
    <message>
        <source>Hello</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
)");
        startDesktop({"env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 /usr/lib/qt6/bin/linguist " + messages}, {"linguist"});
    }
};

TEST_F(QtSix, ApplicationOutlivesEveryRequestAndTypedTextArrives) {
    const std::string app = "linguist";
    const int pid = desktop->pid(0);
    std::string text;
    actUntil([] {}, [&] { return elementIndex(text = tree(app), "^text entry area \\(settable").has_value(); });
    EXPECT_TRUE(running(pid));
    for (const char* pattern : {"^standard window .*greeter\\.ts - Qt Linguist$", "^menu item File$",
                                "^text entry area Source text Hello$", "^button Done and Next", "^check box Accelerators"}) {
        EXPECT_TRUE(elementIndex(text, pattern)) << pattern << " not in\n" << text;
    }
    // An item two menus deep pressed by element closes both menus, as a
    // click would, and its action runs: the Context pane is hidden.
    const auto shown = [&](const std::string& role, const std::string& name) {
        std::size_t count = 0;
        for (const json& object : desktop->accessibleObjects(pid, role)) {
            count += (name.empty() || object["name"] == name) && hasState(object, "showing");
        }
        return count;
    };
    ASSERT_EQ(shown("frame", "Context"), 1u);
    std::string menu;
    ASSERT_TRUE(actUntil([&] { ask("click", {{"app", app}, {"elementIndex", index(tree(app), "^menu item View$")}}); },
                         [&] { return elementIndex(menu = tree(app), "^menu item Views$").has_value(); }))
        << menu;
    ASSERT_TRUE(actUntil([&] { ask("click", {{"app", app}, {"elementIndex", index(tree(app), "^menu item Views$")}}); },
                         [&] { return elementIndex(menu = tree(app), "^menu item Context$").has_value(); }))
        << menu;
    const json pressed = ask("click", {{"app", app}, {"elementIndex", index(menu, "^menu item Context$")}});
    EXPECT_EQ(pressed["result"]["action"]["actionName"], "AXPress") << pressed.dump().substr(0, 2000);
    EXPECT_TRUE(waitUntil([&] { return shown("frame", "Context") == 0; }, 10s));
    EXPECT_EQ(shown("popup menu", ""), 0u);
    EXPECT_TRUE(running(pid));
    // The editor's fields lie below what its pane shows at this size: the
    // find dialog's field is one a person can reach.
    std::string find;
    ASSERT_TRUE(actUntil([&] { ask("hotkey", {{"app", app}, {"key", "cmd+f"}, {"restoreWindow", true}}); },
                         [&] { return elementIndex(find = tree(app), "^text field \\(settable\\) Find what:").has_value(); }))
        << find;
    EXPECT_TRUE(elementIndex(find, "^dialog Find$")) << find;
    EXPECT_TRUE(running(pid));
    const std::string typed = "Grüße aus Qt 6 ✓";
    ask("click", {{"app", app}, {"elementIndex", index(find, "^text field \\(settable\\) Find what:")}});
    EXPECT_TRUE(running(pid));
    typeAndReadBack(app, pid, typed);
    EXPECT_TRUE(running(pid));
    EXPECT_EQ(ask("getAppState", {{"app", app}, {"noScreenshot", false}})["ok"], true);
    EXPECT_TRUE(running(pid));
}

} // namespace
