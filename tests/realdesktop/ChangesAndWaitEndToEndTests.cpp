// Replies that carry only what changed, and "wait", on real applications:
// the changes rebuild the tree across a GTK 3 popup, "wait" wakes when an
// application changes by itself and gives up at its bound, and the reference
// MCP client keeps exact copies of the trees over a session that opens a
// popup and follows a link in Firefox.
#include "BuildPaths.h"
#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"
#include "RealDesktopSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using nlohmann::json;
using namespace std::chrono_literals;

namespace quillonix::testing {
namespace {

const std::string checkoutDirectory = QUILLONIX_SOURCE_DIR;

// The client's copy of the tree after a reply: the tree it carries, or the
// changes it carries applied to the copy before.
std::string rebuiltTree(const std::string& before, const json& snapshot) {
    if (snapshot.contains("treeText")) return snapshot["treeText"];
    std::vector<core::TreeTextChange> changes;
    for (const json& item : snapshot["treeChanges"]["changes"]) {
        core::TreeTextChange change;
        change.line = item["line"].get<std::size_t>() - 1;
        change.renumberedCount = item.value("count", std::size_t{0});
        change.renumberedBy = item.value("renumberedBy", std::int64_t{0});
        change.removed = item.value("removed", std::vector<std::string>{});
        change.added = item.value("added", std::vector<std::string>{});
        changes.push_back(change);
    }
    const std::optional<std::string> rebuilt = core::TreeTextChanges::apply(before, changes);
    EXPECT_TRUE(rebuilt.has_value()) << snapshot.dump();
    return rebuilt.value_or("");
}

class ChangesAndWait : public AgentOnDesktop {
protected:
    void SetUp() override {
        // A progress dialog that changes its text by itself once told to,
        // and closes once told to.
        go = directory.file("go");
        close = directory.file("close");
        const std::string script = directory.write(
            "progress.sh", "{ echo '# Waiting for the test'; while [ ! -e '" + go +
                               "' ]; do sleep 0.05; done; echo 50; echo '# Copied every file'; while [ ! -e '" +
                               close + "' ]; do sleep 0.05; done; echo 100; sleep 600; } | "
                               "zenity --progress --title Copying --text Starting --no-cancel --auto-close\n");
        startDesktop({"gtk3-widget-factory", "bash " + script}, {"gtk3-widget-factory", "zenity"});
    }
    std::string go;
    std::string close;
};

void createLater(const std::string& path) {
    std::this_thread::sleep_for(500ms);
    std::ofstream(path) << "now\n";
}

TEST_F(ChangesAndWait, WaitWakesWhenTheApplicationChangesAndGivesUpAtItsBound) {
    const std::string before = tree("zenity");
    ASSERT_NE(before.find("Waiting for the test"), std::string::npos) << before;

    // The dialog changes while the wait runs, not before it began.
    std::thread trigger(createLater, go);
    const json waited = result("wait", {{"app", "zenity"}, {"text", "copied every file"}, {"timeout", 15}});
    trigger.join();
    EXPECT_EQ(waited["wait"]["met"], true) << waited.dump();
    EXPECT_NE(waited["snapshot"]["treeText"].get<std::string>().find("Copied every file"), std::string::npos);

    const json gaveUp = result("wait", {{"app", "zenity"}, {"text", "Never shown"}, {"timeout", 1}});
    EXPECT_EQ(gaveUp["wait"]["met"], false);
    EXPECT_GE(gaveUp["wait"]["waitedMs"].get<int>(), 1000);
    EXPECT_NE(gaveUp["snapshot"]["treeText"].get<std::string>().find("Copied every file"), std::string::npos);

    // The dialog closes while the wait runs: met, with no window left to show.
    std::thread closer(createLater, close);
    const json closed = result("wait", {{"app", "zenity"}, {"until", "windowCloses"}, {"timeout", 15}});
    closer.join();
    EXPECT_EQ(closed["wait"]["met"], true) << closed.dump();
    EXPECT_TRUE(closed["snapshot"].is_null()) << closed.dump();
}

TEST_F(ChangesAndWait, ChangesRebuildTheTreeAcrossAPopup) {
    const std::string app = "gtk3-widget-factory";
    const auto ask = [&](const std::string& method, json params) {
        params["app"] = app;
        params["changesOnly"] = true;
        return result(method, params)["snapshot"];
    };
    // The whole tree first, as the client's starting copy.
    json snapshot = result("getAppState", {{"app", app}})["snapshot"];
    std::string copy = snapshot["treeText"];
    int changed = 0;
    // Open the combo box's popup, choose an item, look again.
    const auto step = [&](const std::string& method, const json& params) {
        snapshot = ask(method, params);
        changed += snapshot.contains("treeChanges");
        copy = rebuiltTree(copy, snapshot);
    };
    step("click", {{"elementIndex", index(copy, "^combo box Left$")}});
    std::optional<int> middle = elementIndex(copy, "^menu item Middle$");
    for (int attempt = 0; !middle && attempt < 3; ++attempt) {
        // A loaded machine may show the popup after the reply.
        step("wait", {{"role", "menu item"}, {"name", "Middle"}, {"timeout", 3}});
        middle = elementIndex(copy, "^menu item Middle$");
    }
    ASSERT_TRUE(middle) << copy;
    step("click", {{"elementIndex", *middle}});
    step("wait", {{"role", "menu item"}, {"name", "Middle"}, {"until", "disappears"}, {"timeout", 3}});
    EXPECT_GE(changed, 1);
    // The copy is the tree: once the application is still, the whole tree
    // is what the changes built.
    bool same = false;
    for (int attempt = 0; !same && attempt < 3; ++attempt) {
        const json whole = result("getAppState", {{"app", app}})["snapshot"];
        same = whole["treeText"] == copy;
        if (!same) {
            // It changed since; the next changes must fit the copy all the same.
            step("getAppState", json::object());
        }
    }
    EXPECT_TRUE(same) << copy;
    // The application itself shows the choice.
    std::vector<std::string> names;
    for (const json& box : desktop->accessibleObjects(desktop->pid(0), "combo box")) names.push_back(box["name"]);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Middle"), 2) << json(names).dump();
}

// The window brought forward is the active one and takes the keys; the
// other is not, as the toolkit itself says of its frame.
TEST_F(ChangesAndWait, FocusSaysWhichWindowIsActive) {
    const auto focusOf = [&](const std::string& app, bool restore) {
        return result("getAppState", {{"app", app}, {"restoreWindow", restore}})["snapshot"]["focus"];
    };
    const auto factoryFrameActive = [&] {
        for (const json& frame : desktop->accessibleObjects(desktop->pid(0), "frame")) {
            const json& states = frame["states"];
            if (std::find(states.begin(), states.end(), "active") != states.end()) return true;
        }
        return false;
    };
    const json both = {{"windowIsActive", true}, {"keyboardReachesWindow", true}};
    const json neither = {{"windowIsActive", false}, {"keyboardReachesWindow", false}};
    EXPECT_EQ(focusOf("zenity", true), both);
    EXPECT_EQ(focusOf("gtk3-widget-factory", false), neither);
    EXPECT_FALSE(factoryFrameActive());
    EXPECT_EQ(focusOf("gtk3-widget-factory", true), both);
    EXPECT_EQ(focusOf("zenity", false), neither);
    EXPECT_TRUE(factoryFrameActive());
}

// The reference MCP client (tests/mcp-client) on a real desktop with
// gtk3-widget-factory and Firefox showing the form page.
class ReferenceClientOnDesktop : public ::testing::Test {};

TEST_F(ReferenceClientOnDesktop, KeepsExactTreesOverAPopupAndAPageNavigation) {
    TemporaryDirectory scratch;
    const std::string profile = scratch.file("firefox");
    std::filesystem::create_directories(profile);
    ThrowawayBusDesktop desktop({"gtk3-widget-factory"});
    ASSERT_TRUE(desktop.failure().empty()) << desktop.failure();
    // Firefox builds its tree only when it starts with the desktop's
    // accessibility switch on; the server then leaves the switch as it was.
    ASSERT_TRUE(desktop.setAccessibilitySwitch(true));
    std::vector<std::string> desktopEnvironment = environmentWithout(
        {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "FLATPAK_ID", "HOME"},
        {"HOME=" + scratch.path(), "GDK_BACKEND=x11", "GSETTINGS_BACKEND=memory", "GIO_USE_VFS=local"});
    for (const std::string& entry : desktop.environment()) desktopEnvironment.push_back(entry);
    ChildProcess firefox("/usr/bin/env",
                         {"firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                          "file://" + checkoutDirectory + "/tests/fixtures/web/form.html"},
                         scratch.path(), desktopEnvironment);
    std::vector<std::string> environment = desktopEnvironment;
    environment.push_back("QUILLONIX_MCP_EXECUTABLE=" + std::string(QUILLONIX_MCP_EXECUTABLE));
    ChildProcess node("/usr/bin/env",
                      {"node", "--test", checkoutDirectory + "/tests/mcp-client/real-desktop-session.test.mjs"},
                      scratch.path(), environment);
    const std::optional<int> status = node.waitForExit(240s);
    EXPECT_EQ(status, 0) << node.standardOutput() << "\n" << node.standardError();
}

} // namespace
} // namespace quillonix::testing
