// The agent on a real desktop with an application's dialogs: a Save As
// dialog is a window of its own, observed with its own tree and title, and
// what is aimed at it lands in it and nowhere else. Effects are read back from
// the applications: the document through pyatspi, the saved file from disk.
#include "RealDesktopSupport.h"

#include <string>
#include <thread>

using namespace quillonix::testing;
using nlohmann::json;

namespace {

const std::string documentText = "Kept in the document";

// The window titled `title` among those `listWindows` answers, polled
// until the application shows it.
std::optional<json> awaitWindow(const std::function<json()>& listWindows, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        const json listed = listWindows();
        for (const json& window : listed["windows"]) {
            if (window["title"] == title) return window;
        }
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// What a file holds once it exists, polled: the application writes it in
// its own time.
std::string awaitFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string contents;
    while ((contents = readWholeFile(path)).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
    }
    return contents;
}

std::string windowLine(const std::string& title, const std::string& app) {
    return "Window: \"" + title + "\", App: " + app + ".";
}

class Dialogs : public AgentOnDesktop {
protected:
    // The application opens the draft in a folder of the test's own, where
    // its file chooser starts.
    void startEditor(const std::string& command, const std::string& app) {
        draft = directory.write("draft.txt", documentText + "\n");
        startDesktop({"env -C " + directory.path() + " " + command + " " + draft}, {app});
    }

    // Whether a text object of the application itself holds `value`.
    bool holdsText(const std::string& value) const {
        for (const json& text : desktop->accessibleObjects(desktop->pid(0), "text")) {
            if (text["text"] == value) return true;
        }
        return false;
    }
    bool documentUnchanged() const { return holdsText(documentText + "\n") || holdsText(documentText); }

    std::string draft;
};

class GtkThreeDialogs : public Dialogs {
protected:
    void SetUp() override { startEditor("mousepad", "mousepad"); }
};

// mousepad's Save As is GTK 3's file chooser, larger than the document
// window and modal over it.
TEST_F(GtkThreeDialogs, SaveAsByElementFromTheDialogsOwnTreeAndNothingReachesTheDocument) {
    const std::string app = "mousepad";
    const json main = result("getAppState", {{"app", app}})["snapshot"];
    const std::uint32_t mainId = main["window"]["id"];
    ASSERT_TRUE(elementIndex(main["treeText"], "^text entry area \\(settable\\) " + documentText)) << main.dump();
    result("pressKey", {{"app", app}, {"key", "ctrl+shift+s"}});
    const std::optional<json> dialog = awaitWindow([&] { return result("listWindows", {{"app", app}}); }, "Save As");
    ASSERT_TRUE(dialog);
    const std::uint32_t dialogId = (*dialog)["id"];

    // Without a window the focused one is observed: the dialog, with its own
    // tree, as it is when asked for by its number.
    const json chosen = result("getAppState", {{"app", app}})["snapshot"];
    EXPECT_EQ(chosen["window"]["id"], dialogId) << chosen.dump();
    const json byId = result("getAppState", {{"app", app}, {"windowId", dialogId}})["snapshot"];
    const std::string dialogTree = byId["treeText"];
    EXPECT_EQ(byId["window"]["title"], "Save As");
    EXPECT_NE(dialogTree.find(windowLine("Save As", app)), std::string::npos) << dialogTree;
    EXPECT_EQ(dialogTree.find(documentText), std::string::npos) << dialogTree;
    const int name = index(dialogTree, "^text field \\(settable\\) Name:");

    // Keys aimed at the document window while the dialog has the focus
    // would land in the dialog: they are refused.
    const json typed = ask("typeText", {{"app", app}, {"windowId", mainId}, {"text", "stray"}});
    EXPECT_EQ(typed["ok"], false) << typed.dump();
    EXPECT_EQ(typed["error"]["code"], "window_not_focused") << typed.dump();

    // The value aimed at the dialog's name field goes there, not into the
    // document behind it.
    const json set = result("setValue", {{"app", app}, {"windowId", dialogId}, {"elementIndex", name}, {"value", "saved.txt"}});
    EXPECT_EQ(set["action"]["verification"]["state"], "verified") << set.dump();
    EXPECT_EQ(set["snapshot"]["window"]["id"], dialogId) << set.dump();
    EXPECT_TRUE(documentUnchanged());
    EXPECT_TRUE(holdsText("saved.txt"));

    const std::string afterSet = set["snapshot"]["treeText"];
    result("click", {{"app", app}, {"windowId", dialogId}, {"elementIndex", index(afterSet, "^button Save$")}});
    EXPECT_EQ(awaitFile(directory.file("saved.txt")), documentText + "\n");
    EXPECT_EQ(readWholeFile(draft), documentText + "\n");
}

// GTK 3 runs the item's handler inside the accessibility call that presses
// it: a handler that runs the dialog's own loop would leave the application
// answering nothing more until the dialog closed. Pressed by element, the
// item opens the dialog and the dialog can be operated.
TEST_F(GtkThreeDialogs, SaveAsFromTheMenuByElementLeavesTheDialogOperable) {
    const std::string app = "mousepad";
    const json menu = result("click", {{"app", app}, {"elementIndex", index(tree(app), "^menu File(,|$)")}});
    const std::string menuTree = menu["snapshot"]["treeText"];
    result("click", {{"app", app}, {"elementIndex", index(menuTree, "^menu item Save As")}});
    const std::optional<json> dialog = awaitWindow([&] { return result("listWindows", {{"app", app}}); }, "Save As");
    ASSERT_TRUE(dialog);
    const std::uint32_t dialogId = (*dialog)["id"];
    const std::string dialogTree = result("getAppState", {{"app", app}, {"windowId", dialogId}})["snapshot"]["treeText"];
    const json set = result("setValue", {{"app", app},
                                         {"windowId", dialogId},
                                         {"elementIndex", index(dialogTree, "^text field \\(settable\\) Name:")},
                                         {"value", "fromMenu.txt"}});
    EXPECT_EQ(set["action"]["verification"]["state"], "verified") << set.dump();
    const std::string afterSet = set["snapshot"]["treeText"];
    result("click", {{"app", app}, {"windowId", dialogId}, {"elementIndex", index(afterSet, "^button Save$")}});
    EXPECT_EQ(awaitFile(directory.file("fromMenu.txt")), documentText + "\n");
}

class GtkFourDialogs : public Dialogs {
protected:
    void SetUp() override { startEditor("gtk4-print-editor", "gtk4-print-editor"); }
};

// GTK 4's file chooser reads as a nameless filler at the top, marks no
// window active and places its objects inside its own window.
TEST_F(GtkFourDialogs, SaveAsByElementFromTheDialogsOwnTree) {
    const std::string app = "gtk4-print-editor";
    const std::string main = tree(app);
    ASSERT_TRUE(elementIndex(main, "^text entry area \\(settable\\) " + documentText)) << main;
    const json menu = result("click", {{"app", app}, {"elementIndex", index(main, "^menu item File$")}});
    const std::string menuTree = menu["snapshot"]["treeText"];
    // Pressing the item opens the dialog; the reply shows the window the
    // choice takes afresh: the dialog, which has the focus.
    json opened = result("click", {{"app", app}, {"elementIndex", index(menuTree, "^menu item Save As")}})["snapshot"];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (opened["window"]["title"] != "Select file" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        opened = result("getAppState", {{"app", app}})["snapshot"];
    }
    ASSERT_EQ(opened["window"]["title"], "Select file") << opened.dump();
    const std::string dialogTree = opened["treeText"];
    EXPECT_NE(dialogTree.find(windowLine("Select file", app)), std::string::npos) << dialogTree;
    EXPECT_EQ(dialogTree.find(documentText), std::string::npos) << dialogTree;
    const std::uint32_t dialogId = opened["window"]["id"];

    // A key aimed at the dialog, its window brought forward first, reaches
    // the dialog's focused field, not the window the dialog blocks.
    result("pressKey", {{"app", app}, {"windowId", dialogId}, {"key", "x"}, {"restoreWindow", true}});
    const auto typedAt = std::chrono::steady_clock::now();
    while (!holdsText("x") && std::chrono::steady_clock::now() < typedAt + 5s) std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(holdsText("x"));
    EXPECT_TRUE(documentUnchanged());

    // GTK 4.8's name field reads as empty when asked for its text "to the
    // end": the value set is read back all the same, and text typed after it
    // goes in once.
    const json set = result("setValue", {{"app", app},
                                         {"windowId", dialogId},
                                         {"elementIndex", index(dialogTree, "^text field \\(settable\\) Name:")},
                                         {"value", "saved4"}});
    EXPECT_EQ(set["action"]["verification"]["state"], "verified") << set.dump();
    EXPECT_EQ(set["snapshot"]["window"]["id"], dialogId) << set.dump();
    // Text typed after a value set goes after it, where a value set whole
    // leaves the caret.
    const json typed = result("typeText", {{"app", app}, {"windowId", dialogId}, {"text", ".txt"}});
    EXPECT_EQ(typed["action"]["verification"]["state"], "verified") << typed.dump();
    EXPECT_TRUE(holdsText("saved4.txt")) << typed.dump();
    EXPECT_TRUE(documentUnchanged());
    // The chooser goes on changing its tree after the name: look again first.
    const std::string before = result("getAppState", {{"app", app}, {"windowId", dialogId}})["snapshot"]["treeText"];
    result("click", {{"app", app}, {"windowId", dialogId}, {"elementIndex", index(before, "^button (_Save )?Save$")}});
    EXPECT_EQ(awaitFile(directory.file("saved4.txt")), documentText + "\n");
}

} // namespace
