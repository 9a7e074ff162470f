// The agent on a real desktop: replies that already show the action's
// effect, typing that presses Return where a person's line feed would, and
// names a person reads.
#include "RealDesktopSupport.h"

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

} // namespace
