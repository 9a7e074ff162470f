// How LibreOffice's windows read: its menus and submenus in place, its hidden
// menu bar and wordless labels left out, its paragraphs as their text.
#include <gtest/gtest.h>

#include "AtspiTestTrees.h"
#include "platform/linux/atspi/AtspiDocumentText.h"
#include "platform/linux/atspi/AtspiVisibility.h"

namespace quillonix::platform::linux_desktop {
// Named: the suite is built as one unit with the other rule tests.
namespace office_windows {

using testtrees::onScreen;
using testtrees::shownPaths;
using testtrees::states;

constexpr std::uint32_t label = 29, menu = 33, menuBar = 34, menuItem = 35, paragraph = 73, heading = 83,
                        documentText = 94;

// LibreOffice's toolkit, and one window of it.
struct TreeBuilder : testtrees::TreeBuilder {
    TreeBuilder() {
        tree.toolkit = {"gtk", "3.24.38"};
        add(atspiRootPath, "/window", atspirole::frame, states(AtspiState::visible));
    }
};

TEST(AtspiOfficeWindows, SubmenusStayUnderTheItemsThatOpenThem) {
    // GTK gives a menu item that opens a menu and that menu one object.
    TreeBuilder built;
    built.add("/window", "/bar", menuBar, onScreen, Rect{{0, 0}, {400, 25}});
    built.add("/bar", "/file", menu, onScreen, Rect{{0, 0}, {40, 25}}, "File");
    built.add("/file", "/new", menu, onScreen, Rect{{0, 25}, {200, 20}}, "New");
    built.add("/new", "/text-document", menuItem, onScreen, Rect{{200, 25}, {200, 20}}, "Text Document");
    built.add("/file", "/open", menuItem, onScreen, Rect{{0, 45}, {200, 20}}, "Open...");
    built.add("/bar", "/edit", menu, onScreen, Rect{{40, 0}, {40, 25}}, "Edit");
    EXPECT_EQ(shownPaths(built.tree, "/window"), (std::vector<std::string>{"/bar"}));
    EXPECT_EQ(shownPaths(built.tree, "/bar"), (std::vector<std::string>{"/file", "/edit"}));
    EXPECT_EQ(shownPaths(built.tree, "/file"), (std::vector<std::string>{"/new", "/open"}));
    EXPECT_EQ(shownPaths(built.tree, "/new"), (std::vector<std::string>{"/text-document"}));
    // A combo box's menu is still a popup, listed after the combo box.
    built.add("/window", "/combo", atspirole::comboBox, onScreen, Rect{{0, 100}, {100, 30}}, "Left");
    built.add("/combo", "/combo-menu", menu, onScreen, Rect{{0, 130}, {100, 90}});
    EXPECT_EQ(shownPaths(built.tree, "/window"), (std::vector<std::string>{"/bar", "/combo", "/combo-menu"}));
}

TEST(AtspiOfficeWindows, AHiddenMenuBarAndWordlessLabelsAreNotShown) {
    TreeBuilder built;
    built.add("/window", "/native-bar", menuBar, onScreen, Rect{{0, 19}, {1920, 25}});
    built.add("/window", "/own-bar", menuBar, onScreen, Rect{{0, 19}, {1920, 0}});
    built.add("/own-bar", "/own-file", menu, onScreen, Rect{{0, 19}, {35, 19}}, "File");
    built.add("/window", "/status", label, onScreen, Rect{{0, 1035}, {280, 19}}).text = "Page 1 of 1";
    built.add("/window", "/empty-status", label, onScreen, Rect{{300, 1035}, {60, 19}}).text = " ";
    built.add("/window", "/named", label, onScreen, Rect{{400, 1035}, {60, 19}}, "Zoom").text = "";
    built.add("/window", "/unread", label, onScreen, Rect{{500, 1035}, {60, 19}});
    EXPECT_EQ(shownPaths(built.tree, "/window"),
              (std::vector<std::string>{"/native-bar", "/status", "/named", "/unread"}));
}

TEST(AtspiOfficeWindows, ParagraphsThatHoldTextReadAsThatText) {
    TreeBuilder built;
    built.add("/window", "/document", documentText, onScreen);
    built.add("/document", "/typed", paragraph, onScreen).text = "Quarterly report";
    built.add("/document", "/empty", paragraph, onScreen).text = "";
    built.add("/document", "/title", heading, onScreen).text = "Summary";
    AtspiNode& framed = built.add("/document", "/framed", paragraph, onScreen);
    framed.text = "\xEF\xBF\xBC";
    built.add("/framed", "/image", 27, onScreen);
    AtspiDocumentText::present(built.tree);
    EXPECT_EQ(built.tree.find("/typed")->axRole, "AXStaticText");
    EXPECT_EQ(built.tree.find("/typed")->roleDescription, "text");
    EXPECT_EQ(built.tree.find("/empty")->axRole, std::nullopt);
    EXPECT_EQ(built.tree.find("/title")->axRole, std::nullopt);  // a heading keeps its role
    EXPECT_EQ(built.tree.find("/framed")->axRole, std::nullopt);  // its children say it
}

} // namespace office_windows
} // namespace quillonix::platform::linux_desktop
