// The agent on a real desktop: replies that already show the action's
// effect, typing that presses Return where a person's line feed would or
// that lands in the field it opened, and names a person reads.
#include "BuildPaths.h"
#include "RealDesktopSupport.h"
#include "ThrowawayDesktop.h"

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

using namespace quillonix::testing;
using nlohmann::json;

namespace {

// The calculator's display: the first text area's line, its value after the
// traits.
std::string displayLine(const std::string& tree) {
    std::smatch match;
    static const std::regex display("\\d+ text entry area \\(settable\\) ([^,\\n]*)");
    return std::regex_search(tree, match, display) ? match[1].str() : std::string();
}

class GtkFourCalculator : public AgentOnDesktop {
protected:
    void SetUp() override { startDesktop({"gnome-calculator"}, {"gnome-calculator"}); }
};

// gnome-calculator updates its display about 280 ms after a press: the
// reply to each press must already show it.
TEST_F(GtkFourCalculator, EachPressByElementRepliesWithItsResult) {
    const std::string app = "gnome-calculator";
    std::string tree = this->tree(app);
    const struct {
        const char* button;
        const char* display;
    } presses[] = {{"^button 7( 7)?$", "7"}, {"^button \\+( \\+)?(,|$)", "7+"}, {"^button 8( 8)?$", "7+8"},
                   {"^button =( =)?(,|$)", "15"}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.button);
        const json reply = result("click", {{"app", app}, {"elementIndex", index(tree, press.button)}, {"noScreenshot", true}});
        tree = reply["snapshot"]["treeText"];
        EXPECT_EQ(displayLine(tree), press.display) << tree;
    }
    // The calculator's own display says the same.
    bool shown = false;
    for (const json& text : desktop->accessibleObjects(desktop->pid(0), "text")) {
        shown = shown || (text["text"].is_string() && text["text"] == "15");
    }
    EXPECT_TRUE(shown);
    // Toolkit type names are no names.
    for (const char* typeName : {"GtkSourceView", "AdwGizmo", "GtkButton"}) {
        EXPECT_EQ(tree.find(typeName), std::string::npos) << typeName << " in\n" << tree;
    }
}

class OneLineField : public AgentOnDesktop {
protected:
    void SetUp() override {
        startDesktop({"zenity --entry --title Ask --text Name", "zenity --forms --title Plan --add-calendar When"},
                     {"zenity"});
    }
};

// A line feed typed into a one-line field is Return: zenity's entry takes
// the text, its OK is activated, and zenity prints the text and ends.
TEST_F(OneLineField, ALineFeedPressesReturnAndTheNamesComeFromTheLabels) {
    const std::string app = "pid:" + std::to_string(desktop->pid(0));
    const std::string entry = tree(app);
    // The label above the field names it.
    EXPECT_TRUE(elementIndex(entry, "^text field \\(settable\\) Name(,|$)")) << entry;
    ask("click", {{"app", app}, {"elementIndex", index(entry, "^text field \\(settable\\)")}});
    const json typed = ask("typeText", {{"app", app}, {"text", "Ada Lovelace\n"}, {"restoreWindow", true}});
    EXPECT_EQ(typed["ok"], true) << typed.dump();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (desktop->applicationOutput().find("Ada Lovelace\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(desktop->applicationOutput().find("Ada Lovelace\n"), std::string::npos) << desktop->applicationOutput();

    // A calendar is listed, named by its label.
    const std::string calendar = tree("pid:" + std::to_string(desktop->pid(1)));
    EXPECT_TRUE(elementIndex(calendar, "^calendar When$")) << calendar;
}

class GtkThreeFileChooser : public AgentOnDesktop {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder());
        startDesktop({"/usr/bin/python3 " + std::string(QUILLONIX_SOURCE_DIR) +
                      "/tests/fixtures/gtk/file-chooser-window.py " + directory.path()},
                     {});
    }
    std::string folder() const { return directory.path() + "/chosen/deeper/still"; }
};

// "/" typed over a file chooser's list opens its location field, which
// takes the keys after it: the field holds the whole path, and the reply,
// which reads the field the keys went to, says so.
TEST_F(GtkThreeFileChooser, APathTypedOverTheFileListArrivesWholeInTheLocationField) {
    const int pid = desktop->pid(0);
    const std::string app = "pid:" + std::to_string(pid);
    std::string list;
    ASSERT_TRUE(waitUntil([&] {
        const json reply = ask("getAppState", {{"app", app}});
        list = reply["ok"] == true ? reply["result"]["snapshot"]["treeText"].get<std::string>() : reply.dump();
        return elementIndex(list, "^table Files").has_value();
    }, 30s)) << list;
    // No text field has the focus: the keys are typed, not set.
    EXPECT_FALSE(elementIndex(list, "^text field")) << list;
    const json typed = result("typeText", {{"app", app}, {"text", folder()}, {"restoreWindow", true}});
    EXPECT_EQ(typed["action"]["path"], "synthetic") << typed["action"].dump();
    EXPECT_EQ(typed["action"]["verification"]["state"], "verified") << typed["action"].dump();
    std::string held;
    EXPECT_TRUE(waitUntil([&] {
        for (const json& text : desktop->accessibleObjects(pid, "text")) {
            if (text["text"].is_string() && text["text"].get<std::string>().rfind(folder(), 0) == 0) return true;
            if (text["text"].is_string() && !text["text"].get<std::string>().empty()) held = text["text"];
        }
        return false;
    }, 10s)) << held;
}

} // namespace
