// The pure rules behind the toolkit additions: finding tree lines, what may
// be opened, and the words the MCP tools answer in.
#include "QuillonixComputerUseMacOSCore/OpenTargetRule.h"
#include "QuillonixComputerUseMacOSCore/ToolArgumentWords.h"
#include "QuillonixComputerUseMacOSCore/TreeLineSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillonix::core {
namespace {

constexpr const char* tree =
    "App=com.example.notes (pid 41001)\n"
    "Window: \"Shopping List\", App: Notes.\n"
    "\n"
    "0 standard window Shopping List\n"
    "\t1 toolbar\n"
    "\t\t2 button New Note\n"
    "\t\t3 button (disabled) Delete\n"
    "\t4 scroll area\n"
    "\t\t5 list Notes\n"
    "\t\t\t6 row Straße in Köln\n"
    "\t\t\t7 radio button Pinned\n"
    "\t8 buttons of nothing\n"
    "\t9 button Save\n"
    "\n"
    "The focused UI element is 9 button Save.";

TEST(TreeLineSearch, MatchesCarryTheirAncestorsAndTheExcerptShowsEachLineOnce) {
    const TreeLineSearch::Result byRole = TreeLineSearch::search(tree, {std::nullopt, "Button"}, 10);
    ASSERT_EQ(byRole.totalMatches, 3u);
    EXPECT_EQ(byRole.matches[0], (TreeLineSearch::Match{2, "\t\t2 button New Note",
                                                        {"0 standard window Shopping List", "\t1 toolbar"}}));
    EXPECT_EQ(byRole.matches[1].elementIndex, 3);
    EXPECT_EQ(byRole.matches[2], (TreeLineSearch::Match{9, "\t9 button Save", {"0 standard window Shopping List"}}));
    EXPECT_EQ(byRole.excerpt, "0 standard window Shopping List\n\t1 toolbar\n\t\t2 button New Note\n"
                              "\t\t3 button (disabled) Delete\n\t9 button Save");

    // Text ignores case (beyond ASCII too) and both parts must hold.
    const TreeLineSearch::Result exact = TreeLineSearch::search(tree, {"straße in KÖLN", std::nullopt}, 10);
    ASSERT_EQ(exact.matches.size(), 1u);
    EXPECT_EQ(exact.matches[0].ancestors,
              (std::vector<std::string>{"0 standard window Shopping List", "\t4 scroll area", "\t\t5 list Notes"}));
    EXPECT_EQ(TreeLineSearch::search(tree, {"save", "button"}, 10).matches.size(), 1u);
    EXPECT_EQ(TreeLineSearch::search(tree, {"save", "toolbar"}, 10).matches.size(), 0u);
}

TEST(TreeLineSearch, NonElementLinesNeverMatchAndTheLimitKeepsTheCount) {
    const struct {
        TreeLineSearch::Query query;
        std::size_t limit;
        std::size_t shown;
        std::size_t total;
    } cases[] = {
        {{"focused", std::nullopt}, 10, 0, 0},       // the closing sentence is no element
        {{"notes", std::nullopt}, 10, 1, 1},         // nor is the header
        {{std::nullopt, "radio button"}, 10, 1, 1},  // a role of several words
        {{std::nullopt, "button"}, 2, 2, 3},
        {{"", ""}, 10, 0, 0},
        {{std::nullopt, std::nullopt}, 10, 0, 0},
    };
    for (const auto& row : cases) {
        const TreeLineSearch::Result result = TreeLineSearch::search(tree, row.query, row.limit);
        EXPECT_EQ(result.matches.size(), row.shown) << row.query.text.value_or("-") << row.query.role.value_or("-");
        EXPECT_EQ(result.totalMatches, row.total) << row.query.text.value_or("-") << row.query.role.value_or("-");
    }
    EXPECT_TRUE(TreeLineSearch::search("", {"x", std::nullopt}, 10).excerpt.empty());
    EXPECT_TRUE(TreeLineSearch::search("\t\t\t\n12\n-3 x\n99999999999999999999 y", {"y", std::nullopt}, 10).matches.empty());
}

TEST(OpenTargetRule, OnlyWebMailAndLocalFileAddressesAreHandedOver) {
    using Accepted = OpenTargetRule::Accepted;
    const struct {
        std::string target;
        std::optional<Accepted> accepted;  // none: refused
    } cases[] = {
        {"https://example.org/a?b=c", Accepted{"https://example.org/a?b=c", "https"}},
        {"HTTP://example.org", Accepted{"http://example.org", "http"}},
        {"mailto:someone@example.org", Accepted{"mailto:someone@example.org", "mailto"}},
        {"file:///tmp/page.html", Accepted{"file:///tmp/page.html", "file"}},
        {"file://localhost/tmp/page.html", Accepted{"file://localhost/tmp/page.html", "file"}},
        {"/tmp/a b/Zoë #1.html", Accepted{"file:///tmp/a%20b/Zo%C3%AB%20%231.html", "file"}},
        {"", std::nullopt},
        {"relative/page.html", std::nullopt},
        {"-new-window", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"smb://server/share", std::nullopt},
        {"x-scheme-handler:foo", std::nullopt},
        {"file://otherhost/etc/passwd", std::nullopt},
        {"file:relative", std::nullopt},
        {"file://", std::nullopt},
        {"https://", std::nullopt},
        {"https:example.org", std::nullopt},
        {"mailto:", std::nullopt},
        {" https://example.org", std::nullopt},
        {"https://example.org\n/etc", std::nullopt},
        {"/tmp/a\x01", std::nullopt},
    };
    for (const auto& row : cases) {
        const auto checked = OpenTargetRule::check(row.target);
        if (row.accepted) {
            ASSERT_TRUE(std::holds_alternative<Accepted>(checked)) << row.target;
            EXPECT_EQ(std::get<Accepted>(checked), *row.accepted) << row.target;
        } else {
            EXPECT_TRUE(std::holds_alternative<OpenTargetRule::Refused>(checked)) << row.target;
        }
    }
    EXPECT_EQ(std::get<OpenTargetRule::Refused>(OpenTargetRule::check("javascript:alert(1)")).message,
              "only http, https, mailto and file addresses can be opened, not 'javascript:'");
}

TEST(OpenTargetRule, ProgramsAndLaunchersAreNeverOpened) {
    for (const char* type : {"application/x-desktop", "application/x-executable", "application/x-shellscript",
                             "APPLICATION/X-MS-DOS-EXECUTABLE", "application/java-archive", "text/x-shellscript"}) {
        EXPECT_TRUE(OpenTargetRule::isRunnableContentType(type)) << type;
    }
    for (const char* type : {"text/html", "text/plain", "application/pdf", "image/png", "inode/directory", ""}) {
        EXPECT_FALSE(OpenTargetRule::isRunnableContentType(type)) << type;
    }
}

TEST(ToolArgumentWords, TheNearestKnownNameIsOfferedOnlyWhenItIsClose) {
    const std::vector<std::string> known = {"app", "elementIndex", "restoreWindow", "noScreenshot", "x", "y"};
    const struct {
        std::string unknown;
        std::optional<std::string> nearest;
    } cases[] = {
        {"element_index", "elementIndex"}, {"ElementIndex", "elementIndex"}, {"elementIdx", "elementIndex"},
        {"restore-window", "restoreWindow"}, {"no_screenshot", "noScreenshot"}, {"ap", "app"},
        {"z", "x"},  // within two edits of a one-letter name
        {"coordinates", std::nullopt}, {"", std::nullopt}, {std::string(500, 'a'), std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ToolArgumentWords::nearestName(row.unknown, known), row.nearest) << row.unknown;
    }
}

TEST(ToolArgumentWords, CommandLineWordsBecomeArgumentAndToolNames) {
    const std::vector<std::string> tools = {"get_app_state", "set_value", "click"};
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {"keyboard input requires the target Notes window to be focused; retry with --restore-window or use "
         "set-value for editable elements",
         "keyboard input requires the target Notes window to be focused; retry with restoreWindow or use "
         "set_value for editable elements"},
        {"retry with --no-screenshot if accessibility state is sufficient.",
         "retry with noScreenshot if accessibility state is sufficient."},
        {"element 4 is stale; run get-app-state again", "element 4 is stale; run get_app_state again"},
        // Words that are no tool, and dashes that are no option, stay.
        {"a well-known name -- and a-b --", "a well-known name -- and a-b --"},
        {"app 'my--restore-window' not found", "app 'my--restore-window' not found"},
        {"", ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ToolArgumentWords::inToolWords(row.message, tools), row.expected) << row.message;
    }
}

} // namespace
} // namespace quillonix::core
