// The agent on a real desktop with the toolkits besides GTK 3's plain
// windows: a GTK 4 application, a Qt 5 application, and GTK 3's open popups.
#include "RealDesktopSupport.h"
#include "windows/PngEncodingTestSupport.h"

#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ImageCapture.h"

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

    // A click at a point: GTK 4 tells where the field is inside the window's
    // content, the X server where that content is inside the window.
    const int pid = desktop->pid(0);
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
    const int button = index(tree("gtk4-demo"), "^button .*Message Dialog$");
    result("click", {{"app", "gtk4-demo"}, {"elementIndex", button}});
    EXPECT_TRUE(awaitObject(*desktop, pid, "label", [](const json& object) {
        return object["name"] == "Has been shown once";
    }));
}

class QtFive : public AgentOnDesktop {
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
    json typing;
    EXPECT_TRUE(actUntil(
        [&] { typing = ask("typeText", {{"app", "featherpad"}, {"text", typed}, {"restoreWindow", true}}); },
        [&] {
            return awaitObject(*desktop, pid, "text", [&](const json& object) {
                       return object["text"].is_string() &&
                              object["text"].get<std::string>().find(typed) != std::string::npos;
                   }).has_value();
        },
        2))
        << typing.dump();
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
    const json& window = observed["result"]["snapshot"]["window"];
    const json& shot = observed["result"]["screenshot"];
    ASSERT_TRUE(shot.is_object()) << observed["result"]["screenshotStatus"].dump();
    const auto png = decodePng(base64Decoded(shot["data"].get<std::string>()));
    ASSERT_TRUE(png);
    ASSERT_EQ(png->image.width, window["width"]);
    const json& box = menu->at("extents");
    auto x11 = linux_desktop::X11Connection::open(desktop->display());
    ASSERT_NE(x11, nullptr);
    linux_desktop::X11ImageReader reader(x11);
    std::optional<quillonix::platform::PixelImage> screen;
    {
        auto lock = x11->lock();
        screen = reader.read(x11->root(), box[0], box[1], box[2], box[3]);
    }
    ASSERT_TRUE(screen);
    const int left = box[0].get<int>() - window["x"].get<int>();
    const int top = box[1].get<int>() - window["y"].get<int>();
    std::size_t same = 0, dark = 0;
    for (int row = 0; row < screen->height; ++row) {
        for (int column = 0; column < screen->width; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * screen->width + column) * 4;
            const std::size_t in = ((static_cast<std::size_t>(top + row)) * png->image.width + left + column) * 4;
            same += std::equal(&screen->rgba[at], &screen->rgba[at] + 3, &png->image.rgba[in]);
            dark += png->image.rgba[in] + png->image.rgba[in + 1] + png->image.rgba[in + 2] == 0;
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(screen->width) * screen->height;
    EXPECT_EQ(same, pixels);
    EXPECT_LT(dark, pixels / 2);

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

} // namespace
