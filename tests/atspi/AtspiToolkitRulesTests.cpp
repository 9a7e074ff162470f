/*
 * Checks how the toolkit, the node states and the X11 client windows decide what an application
 * tree shows and where. A test builds a tree, sets its toolkit where that matters and, for the
 * placement rules, runs AtspiWindowPlacement::place with a hand-written list of clients. That call
 * changes the tree itself (extents, roles, parents and windowNumbers), so the checks read the tree
 * afterwards. The toolkit has to be set before it, since it decides whether extents count from the
 * window or from the screen. Lists from shownPaths are compared in order, not just by content.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AtspiTestTrees.h"
#include "platform/linux/atspi/AtspiDeferredExtents.h"
#include "platform/linux/atspi/AtspiVisibility.h"
#include "platform/linux/atspi/AtspiWindowPlacement.h"

namespace quillonix::platform::linux_desktop {
namespace {

using testtrees::onScreen;
using testtrees::shownPaths;
using testtrees::states;
using testtrees::TreeBuilder;

// The name matches in either case and the version counts by its leading number, so "4.12.1" and
// "5.0" pass while 3.24.38 does not. A version that is empty or does not start with a digit
// answers false, as does another toolkit whatever its version.
TEST(AtspiToolkit, OnlyGtkFourAndLaterPlaceExtentsInTheWindow) {
    const std::vector<std::pair<AtspiToolkit, bool>> cases = {
        {{"GTK", "4.8.3"}, true}, {{"gtk", "4.12.1"}, true}, {{"GTK", "5.0"}, true},
        {{"gtk", "3.24.38"}, false}, {{"Qt", "5.15.8"}, false}, {{"GTK", ""}, false},
        {{"GTK", "x4"}, false}, {{"", ""}, false}, {{"Gecko", "115"}, false},
    };
    for (const auto& [toolkit, expected] : cases) {
        EXPECT_EQ(toolkit.placesInWindow(), expected) << toolkit.name << " " << toolkit.version;
    }
}

TEST(AtspiToolkit, BulkPropertyReadsAndKeptActionsOnlyWhereTheToolkitAllowsThem) {
    struct Case {
        AtspiToolkit toolkit;
        bool getAll;
        bool keepsActions;
        bool pathsNameOneObject;
    };
    // The three answers are independent: GTK 3 and GTK 4 differ only in whether a path names one
    // object, and the two browser engines differ from GTK 3 only in keeping actions. An unnamed
    // toolkit gets false three times, the cautious answer.
    for (const Case& c : {
             Case{{"gtk", "3.24.38"}, true, true, true}, Case{{"GTK", "4.8.3"}, true, true, false},
             Case{{"Gecko", "115"}, true, false, true}, Case{{"Chromium", "120"}, true, false, true},
             // Qt 5 crashes on GetAll; Qt's paths are addresses, used again.
             Case{{"Qt", "5.15.8"}, false, true, false}, Case{{"", ""}, false, false, false},
         }) {
        EXPECT_EQ(c.toolkit.answersGetAll(), c.getAll) << c.toolkit.name;
        EXPECT_EQ(c.toolkit.keepsActions(), c.keepsActions) << c.toolkit.name;
        EXPECT_EQ(c.toolkit.pathsNameOneObject(), c.pathsNameOneObject) << c.toolkit.name;
    }
}

TEST(AtspiVisibility, OpenPopupsFollowTheElementThatOpenedThem) {
    TreeBuilder built;
    // The frame is visible but not showing, and the last check still expects it under the root; a
    // frame does not need the showing state that the nodes below it do.
    built.add(atspiRootPath, "/window", atspirole::frame, states(AtspiState::visible));
    built.add("/window", "/bar", 34, onScreen);
    built.add("/bar", "/file", 35, onScreen, Rect{{10, 10}, {30, 20}}, "File");
    built.add("/file", "/file-menu", 33, onScreen, Rect{{10, 30}, {200, 300}});
    built.add("/file-menu", "/recent", 35, onScreen, Rect{{10, 40}, {200, 20}}, "Recent");
    built.add("/recent", "/recent-menu", 41, onScreen, Rect{{210, 40}, {100, 100}});
    built.add("/file-menu", "/quit", 35, onScreen, Rect{{10, 60}, {200, 20}}, "Quit");
    built.add("/bar", "/edit", 35, onScreen, Rect{{40, 10}, {30, 20}}, "Edit");
    built.add("/edit", "/edit-menu", 33, states(AtspiState::visible));  // closed
    built.add("/window", "/combo", 11, onScreen, Rect{{0, 100}, {100, 30}}, "Left");
    // Qt keeps a closed combo box's list showing, at no size.
    built.add("/combo", "/combo-list", 31, onScreen, Rect{{0, 0}, {0, 0}});
    built.add("/window", "/tip", 64, onScreen, Rect{{5, 5}, {50, 20}});  // held by the window itself
    const AtspiAppTree& tree = built.tree;

    // An open menu is listed right after its item, as a sibling, and /edit-menu is missing because
    // it lacks showing. The tree itself keeps the menu under /file; only the shown list moves it.
    EXPECT_EQ(shownPaths(tree, "/bar"), (std::vector<std::string>{"/file", "/file-menu", "/edit"}));
    EXPECT_TRUE(shownPaths(tree, "/file").empty());
    // The same rule holds one level down, so the submenu comes between its own item and the next
    // one.
    EXPECT_EQ(shownPaths(tree, "/file-menu"), (std::vector<std::string>{"/recent", "/recent-menu", "/quit"}));
    // The combo box's list has the showing state but no area, so it counts as closed. The tip
    // hangs on the window directly and keeps its place in the order.
    EXPECT_EQ(shownPaths(tree, "/window"), (std::vector<std::string>{"/bar", "/combo", "/tip"}));
    EXPECT_EQ(shownPaths(tree, atspiRootPath), (std::vector<std::string>{"/window"}));
}

TEST(AtspiVisibility, GtkFourCountsVisibleObjectsWithAnArea) {
    TreeBuilder built;
    built.tree.toolkit = {"GTK", "4.8.3"};
    built.add(atspiRootPath, "/window", atspirole::frame, states(AtspiState::visible), Rect{{0, 0}, {400, 300}});
    built.add("/window", "/button", 43, states(AtspiState::visible), Rect{{10, 10}, {80, 24}});
    built.add("/window", "/hidden-page", 39, states(AtspiState::visible), Rect{{0, 0}, {0, 0}});
    built.add("/window", "/not-visible", 43, states(), Rect{{10, 40}, {80, 24}});
    built.add("/window", "/not-read-yet", 43, states(AtspiState::visible));
    // None of these nodes has showing, so visible and a non-empty area decide. Extents that were
    // never read are not the same as a zero area: /not-read-yet stays in, or an object would
    // vanish just because its area is still unknown.
    EXPECT_EQ(shownPaths(built.tree, "/window"), (std::vector<std::string>{"/button", "/not-read-yet"}));
    // Other toolkits say SHOWING of what is on screen.
    built.tree.toolkit = {"gtk", "3.24.38"};
    // The same tree under GTK 3 shows nothing, because there visible without showing is not
    // enough.
    EXPECT_TRUE(shownPaths(built.tree, "/window").empty());
}

TEST(AtspiWindowPlacement, WindowsReadAsTheirFramesAndGtkFourContentsMoveOntoTheScreen) {
    const int pid = 4242;
    // A frame is the window with its decorations and an area is the part inside them, so for
    // window 12 the contents start at (108, 76), one point right of and twenty below the frame's
    // corner.
    const std::vector<AtspiX11Windows::Client> clients = {
        // Another application's window of the same title and size comes first.
        {.window = 7, .pid = 99, .title = "Dialogs", .frame = {{0, 0}, {394, 164}}, .area = {{1, 20}, {392, 139}}},
        {.window = 11, .pid = pid, .title = "Other", .frame = {{500, 0}, {394, 164}}, .area = {{501, 20}, {392, 139}}},
        {.window = 12, .pid = pid, .title = "Dialogs", .frame = {{107, 56}, {394, 164}}, .area = {{108, 76}, {392, 139}}},
    };
    {
        TreeBuilder built;
        built.tree.toolkit = {"GTK", "4.8.3"};
        built.add(atspiRootPath, "/window", atspirole::frame, onScreen, Rect{{0, 0}, {392, 139}}, "Dialogs");
        built.add("/window", "/panel", 39, onScreen, Rect{{8, 8}, {376, 123}});
        built.add("/panel", "/button", 43, onScreen, Rect{{25, 13}, {104, 24}});
        built.add("/panel", "/no-component", 39, onScreen);
        // Client 7 fails on the process and 11 on the title, which leaves 12. The window takes
        // that client's frame, while contents move by the corner of its area: the panel at (8, 8)
        // lands on (116, 84) and the button at (25, 13) on (133, 89). A node without extents gets
        // none.
        AtspiWindowPlacement::place(built.tree, pid, clients);
        EXPECT_EQ(built.tree.find("/window")->extents, (Rect{{107, 56}, {394, 164}}));
        EXPECT_EQ(built.tree.find("/panel")->extents, (Rect{{116, 84}, {376, 123}}));
        EXPECT_EQ(built.tree.find("/button")->extents, (Rect{{133, 89}, {104, 24}}));
        EXPECT_EQ(built.tree.find("/no-component")->extents, std::nullopt);
        EXPECT_EQ(built.tree.windowNumbers.at("/window"), 12u);
    }
    {
        // Qt reports the client area in screen points: only the window changes.
        TreeBuilder built;
        built.tree.toolkit = {"Qt", "5.15.8"};
        built.add(atspiRootPath, "/window", atspirole::frame, onScreen, Rect{{108, 76}, {392, 139}}, "Untitled");
        built.add("/window", "/text", 61, onScreen, Rect{{108, 100}, {392, 100}});
        // The title matches no client, so the place has to pair them: the reported extents equal
        // the area of window 12. Window 11 has the same size but sits elsewhere. The text is
        // already in screen points, and shifting it again would put it wrong.
        AtspiWindowPlacement::place(built.tree, pid, clients);
        EXPECT_EQ(built.tree.find("/window")->extents, (Rect{{107, 56}, {394, 164}}));
        EXPECT_EQ(built.tree.find("/text")->extents, (Rect{{108, 100}, {392, 100}}));
        EXPECT_EQ(built.tree.windowNumbers.at("/window"), 12u);
    }
    {
        // A window with neither the title nor the place of any client stays as it is.
        TreeBuilder built;
        built.add(atspiRootPath, "/window", atspirole::frame, onScreen, Rect{{1000, 600}, {300, 200}}, "Elsewhere");
        // With no client to pair, the extents stay and no window number is recorded, so a missing
        // entry in windowNumbers means unpaired.
        AtspiWindowPlacement::place(built.tree, pid, clients);
        EXPECT_EQ(built.tree.find("/window")->extents, (Rect{{1000, 600}, {300, 200}}));
        EXPECT_TRUE(built.tree.windowNumbers.empty());
    }
}

TEST(AtspiWindowPlacement, WhatTheWindowManagerShowsAsAWindowIsOne) {
    constexpr std::uint32_t fileChooser = 19, filler = 20, panel = 39, toolTip = 64;
    const int pid = 4242;
    // A document window and its Save dialog, which is larger than it.
    const std::vector<AtspiX11Windows::Client> clients = {
        {.window = 11, .pid = pid, .title = "Notes", .frame = {{100, 100}, {400, 300}}, .area = {{101, 120}, {398, 279}}},
        {.window = 12, .pid = pid, .title = "Save As", .frame = {{50, 50}, {600, 500}}, .area = {{51, 70}, {598, 479}}},
    };
    struct Case {
        const char* what;
        AtspiToolkit toolkit;
        std::uint32_t role;
        std::string name;
        Rect extents;
        AtspiStates set;
        // The client's window number, or nullopt where the node must not be taken for a window.
        std::optional<unsigned long> paired;
    };
    // Both GTK 4 dialogs report (0, 0), so place cannot pair them. The titled one goes by name;
    // the untitled one goes by size, where 600 by 481 is accepted for an area of 598 by 479, so
    // the match allows a small difference. The hidden one and the tooltip carry the right title
    // and frame and are refused all the same.
    const std::vector<Case> cases = {
        {"GTK 3's file chooser", {"GTK", "3.24.38"}, fileChooser, "Save As", {{50, 50}, {600, 500}}, onScreen, 12},
        {"GTK 4's dialog, a filler at 0,0", {"GTK", "4.8.3"}, filler, "Save As", {{0, 0}, {598, 479}},
         states(AtspiState::visible), 12},
        {"an untitled one of the dialog's size", {"GTK", "4.8.3"}, panel, "", {{0, 0}, {600, 481}},
         states(AtspiState::visible), 12},
        {"an untitled one of no window's size", {"GTK", "4.8.3"}, panel, "", {{0, 0}, {200, 100}},
         states(AtspiState::visible), std::nullopt},
        {"a hidden one", {"GTK", "3.24.38"}, fileChooser, "Save As", {{50, 50}, {600, 500}}, AtspiStates{},
         std::nullopt},
        {"a tooltip", {"GTK", "3.24.38"}, toolTip, "Save As", {{50, 50}, {600, 500}}, onScreen, std::nullopt},
    };
    for (const Case& each : cases) {
        TreeBuilder built;
        built.tree.toolkit = each.toolkit;
        // The document window must be given in the coordinates its toolkit would use, or it would
        // not describe the same window in both kinds of case.
        const bool inWindow = built.tree.toolkit.placesInWindow();
        built.add(atspiRootPath, "/notes", atspirole::frame, onScreen,
                  inWindow ? Rect{{0, 0}, {398, 279}} : Rect{{100, 100}, {400, 300}}, "Notes");
        built.add(atspiRootPath, "/dialog", each.role, each.set, each.extents, each.name);
        built.add("/dialog", "/name", 61, onScreen, Rect{{10, 10}, {200, 24}});
        AtspiWindowPlacement::place(built.tree, pid, clients);
        EXPECT_EQ(built.tree.windowNumbers.at("/notes"), 11u) << each.what;
        const auto dialog = built.tree.windowNumbers.find("/dialog");
        // A missing entry becomes nullopt before the comparison, so the end iterator is never
        // dereferenced. The assertion is fatal because the checks after it rely on the pairing.
        ASSERT_EQ(dialog == built.tree.windowNumbers.end() ? std::nullopt : std::optional(dialog->second), each.paired)
            << each.what;
        if (!each.paired) continue;
        // Pairing also changes the role: a filler or a panel has to read as a window afterwards,
        // or code that asks isWindow would pass over the dialog.
        EXPECT_TRUE(AtspiRoles::isWindow(built.tree.find("/dialog")->role)) << each.what;
        EXPECT_EQ(built.tree.find("/dialog")->extents, (Rect{{50, 50}, {600, 500}})) << each.what;
        if (inWindow) {
            // The field moves by the corner of the dialog's own area, not the document window's:
            // (10 + 51, 10 + 70) is (61, 80).
            EXPECT_EQ(built.tree.find("/name")->extents, (Rect{{61, 80}, {200, 24}})) << each.what;
        }
    }
}

TEST(AtspiWindowPlacement, EachClientWindowGoesToOneWindowOnly) {
    const int pid = 4242;
    const std::vector<AtspiX11Windows::Client> clients = {
        {.window = 11, .pid = pid, .title = "Dialogs", .frame = {{0, 0}, {400, 300}}, .area = {{1, 20}, {398, 279}}},
    };
    // A GTK 4 dialog the size of its parent, the parent's window long gone.
    TreeBuilder built;
    built.tree.toolkit = {"GTK", "4.8.3"};
    built.add(atspiRootPath, "/dialog", 20, states(AtspiState::visible), Rect{{0, 0}, {398, 279}}, "");
    built.add(atspiRootPath, "/window", atspirole::frame, states(AtspiState::visible), Rect{{0, 0}, {398, 279}},
              "Dialogs");
    // The dialog is added first and its size fits the client's area exactly, yet the window with
    // the matching title gets number 11. A match by title must therefore win over one by size
    // whatever the order in the tree, and the dialog that is left over keeps its role.
    AtspiWindowPlacement::place(built.tree, pid, clients);
    EXPECT_EQ(built.tree.windowNumbers.size(), 1u);
    EXPECT_EQ(built.tree.windowNumbers.at("/window"), 11u);
    EXPECT_FALSE(AtspiRoles::isWindow(built.tree.find("/dialog")->role));

    // An untitled window that says nothing of its place does not take the
    // window of an untitled one that is where the window is.
    const std::vector<AtspiX11Windows::Client> untitled = {
        {.window = 12, .pid = pid, .title = "", .frame = {{50, 50}, {300, 200}}, .area = {{51, 70}, {298, 179}}},
    };
    TreeBuilder gtk3;
    gtk3.add(atspiRootPath, "/somewhere", atspirole::window, onScreen);
    gtk3.add(atspiRootPath, "/alert", 2, onScreen, Rect{{50, 50}, {300, 200}});
    // Both nodes are untitled, as is the client, so equal empty titles must not count as a match.
    // The alert's extents equal the client's frame and settle it, although /somewhere comes first.
    AtspiWindowPlacement::place(gtk3.tree, pid, untitled);
    EXPECT_EQ(gtk3.tree.windowNumbers.size(), 1u);
    EXPECT_EQ(gtk3.tree.windowNumbers.count("/alert"), 1u);
}

// No rendered line shows a frame: extents wait unless the read itself
// decides by them what is shown or where it is.
TEST(AtspiDeferredExtents, ExtentsWaitUnlessTheReadDecidesByThem) {
    constexpr std::uint32_t filler = 20, list = 31, menu = 33, menuBar = 34, menuItem = 35, pushButton = 43;
    const AtspiStates plain = states(AtspiState::visible, AtspiState::showing, AtspiState::sensitive);
    struct Case {
        const char* what;
        std::function<void(TreeBuilder&, AtspiNode& container)> change;
        bool waits;
        // Cases that name no node ask about the container.
        const char* asked = "/container";
    };
    // The answer belongs to the node, not to its subtree: the open menu cannot wait, while the
    // label inside it can. The page and GTK 4 cases leave the container itself untouched and
    // change only what surrounds it, its ancestor's role or the toolkit.
    const std::vector<Case> cases = {
        {"a nameless container of a button", [](TreeBuilder&, AtspiNode&) {}, true},
        {"a named one with actions",
         [](TreeBuilder&, AtspiNode& node) {
             node.name = "Options";
             node.interfaces |= atspiinterface::action;
         },
         true},
        {"a button", [](TreeBuilder&, AtspiNode&) {}, true, "/button"},
        {"a label in a named button",
         [&](TreeBuilder& built, AtspiNode& node) {
             node.role = pushButton;
             node.name = "Apply";
             built.add("/container", "/caption", atspirole::label, plain, std::nullopt, "Apply");
         },
         true, "/caption"},
        {"a window, which is paired with the screen's by its frame", [](TreeBuilder&, AtspiNode&) {}, false,
         "/window"},
        {"the application", [](TreeBuilder&, AtspiNode&) {}, false, atspiRootPath},
        {"a menu open from an item, which is closed without an area",
         [&](TreeBuilder& built, AtspiNode& node) {
             node.role = menuItem;
             node.name = "File";
             built.add("/container", "/menu", menu, plain);
             built.add("/menu", "/hint", atspirole::label, plain, std::nullopt, "Recent");
         },
         false, "/menu"},
        {"a label in that menu",
         [&](TreeBuilder& built, AtspiNode& node) {
             node.role = menuItem;
             built.add("/container", "/menu", menu, plain);
             built.add("/menu", "/hint", atspirole::label, plain, std::nullopt, "Recent");
         },
         true, "/hint"},
        {"a menu bar, which is hidden without an area",
         [&](TreeBuilder& built, AtspiNode&) { built.add("/container", "/menus", menuBar, plain); }, false, "/menus"},
        {"the list of a combo box",
         [&](TreeBuilder& built, AtspiNode& node) {
             node.role = atspirole::comboBox;
             built.add("/container", "/choices", list, plain);
         },
         false, "/choices"},
        {"one in a page",
         [&](TreeBuilder& built, AtspiNode&) { built.tree.nodes["/window"].role = atspirole::documentWeb; }, false},
        {"one in GTK 4, which needs every area to tell what is shown",
         [](TreeBuilder& built, AtspiNode&) { built.tree.toolkit = {"GTK", "4.8.3"}; }, false},
    };
    for (const Case& test : cases) {
        TreeBuilder built;
        built.tree.toolkit = {"gtk", "3.24.38"};
        built.add(atspiRootPath, "/window", atspirole::frame, plain, Rect{{0, 0}, {400, 300}}, "Factory");
        built.add("/window", "/container", filler, plain);
        built.add("/container", "/button", pushButton, plain, std::nullopt, "OK");
        test.change(built, built.tree.nodes["/container"]);
        EXPECT_EQ(AtspiDeferredExtents::canWait(built.tree, *built.tree.find(test.asked)), test.waits) << test.what;
    }
}

TEST(AtspiWindowPlacement, AContextMenuClosesTheTreeOfTheWindowItOpenedOver) {
    const int pid = 4242;
    const std::vector<AtspiX11Windows::Client> clients = {
        {.window = 11, .pid = pid, .title = "Notes", .frame = {{0, 0}, {400, 300}}, .area = {{1, 20}, {398, 279}}},
        {.window = 12, .pid = pid, .title = "Find", .frame = {{500, 0}, {200, 100}}, .area = {{501, 20}, {198, 79}}},
    };
    // GTK 3 hangs a context menu on the application in a window of its own
    // that the window manager does not manage.
    const auto build = [](Point menuAt, bool findIsActive) {
        TreeBuilder built;
        built.add(atspiRootPath, "/notes", atspirole::frame, onScreen, Rect{{0, 0}, {400, 300}}, "Notes");
        built.add("/notes", "/editor", 61, onScreen, Rect{{1, 20}, {398, 279}});
        built.add(atspiRootPath, "/find", atspirole::frame,
                  findIsActive ? states(AtspiState::visible, AtspiState::showing, AtspiState::active) : onScreen,
                  Rect{{500, 0}, {200, 100}}, "Find");
        built.add(atspiRootPath, "/popup", atspirole::window, onScreen, Rect{menuAt, {120, 80}});
        built.add("/popup", "/menu", 33, onScreen, Rect{menuAt, {120, 80}});
        built.add("/menu", "/paste", 35, onScreen, Rect{menuAt, {120, 20}}, "Paste");
        return built;
    };
    // The point (200, 150) lies in the frame of /notes, which spans 0 to 400 by 0 to 300, and
    // (550, 50) in that of /find, 500 to 700 by 0 to 100.
    const std::vector<std::tuple<Point, bool, std::string>> cases = {
        {{200, 150}, false, "/notes"},  // over the window it opened on
        {{550, 50}, false, "/find"},
        {{1000, 700}, true, "/find"},   // over no window: the active one takes it
    };
    for (const auto& [menuAt, findIsActive, owner] : cases) {
        TreeBuilder built = build(menuAt, findIsActive);
        AtspiWindowPlacement::place(built.tree, pid, clients);
        // The popup window has lost its menu and must drop out of the list, or the application
        // would seem to have a third window.
        EXPECT_EQ(shownPaths(built.tree, atspiRootPath), (std::vector<std::string>{"/notes", "/find"})) << owner;
        // The menu goes to the end of its new owner's children, after /editor in the case of
        // /notes, and its parent link changes with it. Both directions have to agree, as the tree
        // is walked either way.
        EXPECT_EQ(shownPaths(built.tree, owner).back(), "/menu") << owner;
        EXPECT_EQ(built.tree.find("/menu")->parent, owner);
        EXPECT_EQ(shownPaths(built.tree, "/menu"), (std::vector<std::string>{"/paste"})) << owner;
    }
    {
        // Over no window and with none active, the menu stays where it is.
        TreeBuilder built = build({1000, 700}, false);
        AtspiWindowPlacement::place(built.tree, pid, clients);
        EXPECT_EQ(built.tree.find("/menu")->parent, "/popup");
    }
    {
        // A closed one is no popup to move.
        TreeBuilder built = build({200, 150}, false);
        // Only the popup loses showing; the menu inside keeps it. The state of the holding window
        // therefore decides whether the menu moves, even though the point lies over /notes.
        built.tree.nodes["/popup"].states = states(AtspiState::visible);
        AtspiWindowPlacement::place(built.tree, pid, clients);
        EXPECT_EQ(built.tree.find("/menu")->parent, "/popup");
        EXPECT_EQ(shownPaths(built.tree, "/notes"), (std::vector<std::string>{"/editor"}));
    }
}

TEST(AtspiWindowPlacement, AGtkFourPopoverMovesOntoItsPopupWindow) {
    const int pid = 4242;
    const std::vector<AtspiX11Windows::Client> clients = {
        {.window = 12, .pid = pid, .title = "Selections", .frame = {{755, 370}, {410, 340}},
         .area = {{756, 395}, {408, 315}}},
    };
    TreeBuilder built;
    built.tree.toolkit = {"GTK", "4.8.3"};
    const AtspiStates visible = states(AtspiState::visible);
    built.add(atspiRootPath, "/window", atspirole::frame, visible, Rect{{0, 0}, {408, 315}}, "Selections");
    built.add("/window", "/drop-down", 11, visible, Rect{{20, 51}, {159, 34}}, "GtkDropDown");
    built.add("/drop-down", "/popover", 20, visible, Rect{{20, 57}, {165, 152}}, "GtkPopover");
    built.add("/popover", "/cell", 36, visible, Rect{{32, 76}, {141, 16}}, "1 minute");
    built.add("/window", "/check", 7, visible, Rect{{44, 231}, {131, 16}}, "Enable search");
    // Another popup of another size (a tooltip) is no match.
    const std::vector<Rect> popups = {{{10, 10}, {60, 20}}, {{773, 473}, {165, 158}}};
    AtspiWindowPlacement::place(built.tree, pid, clients, popups);
    // The spare height is split evenly: 473 plus half of 6 is 476. Shifting by the window's area
    // alone would have given (776, 452), which is not where the popup window is.
    EXPECT_EQ(built.tree.find("/popover")->extents, (Rect{{773, 476}, {165, 152}}));
    // The cell keeps its offset inside the popover, (12, 19), and so follows it to (785, 495).
    EXPECT_EQ(built.tree.find("/cell")->extents, (Rect{{785, 495}, {141, 16}}));
    // A node outside the popover moves with the main window's area instead: (44 + 756, 231 + 395).
    EXPECT_EQ(built.tree.find("/check")->extents, (Rect{{800, 626}, {131, 16}}));
    // The popover is shown after the control that opened it, like the menus above.
    EXPECT_EQ(shownPaths(built.tree, "/window"), (std::vector<std::string>{"/drop-down", "/popover", "/check"}));
}

} // namespace
} // namespace quillonix::platform::linux_desktop
