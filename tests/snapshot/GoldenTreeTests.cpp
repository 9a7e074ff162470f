// Whole-tree texts of fixture desktops, diffed against the expected text
// files. Set QUILLONIX_UPDATE_GOLDEN=1 to rewrite the expected files after a
// deliberate change, then review the diff before committing it.
#include "BuildPaths.h"
#include "platform/simulated/DesktopFile.h"
#include "platform/simulated/SimulatedDesktop.h"

#include "SnapshotTestDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillonix {
namespace {

using platform::simulated::DesktopDescription;

// The macro is wrapped in std::string first, since two character pointers cannot be joined with +.
std::string fixturePath(const std::string& relative) {
    return std::string(QUILLONIX_TEST_FIXTURES) + "/" + relative;
}

// An absent file gives nullopt and an empty one gives empty text, so the test can tell a missing
// golden file from a wrong one.
std::optional<std::string> readFile(const std::string& path) {
    // Binary mode, matching the way the file is written, so no platform translates line ends and
    // the comparison is byte for byte.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// getline drops the line feed, so "a" and "a\n" both give one line, and empty text gives none.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The first line that differs, with both versions, so a failure reads at once.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> want = splitLines(expected);
    const std::vector<std::string> got = splitLines(actual);
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string left = i < want.size() ? want[i] : "(no line)";
        const std::string right = i < got.size() ? got[i] : "(no line)";
        if (left != right) {
            return "line " + std::to_string(i + 1) + "\n  expected: " + left + "\n  actual:   " + right;
        }
    }
    // Reached when every line agrees although the texts do not. The function is meant for unequal
    // texts; equal ones would get this answer too.
    return "only the final line feed differs";
}

// The one fixture name leads to both the desktop under desktops/ and the expected text under
// golden/.
struct GoldenCase {
    const char* fixture;
    bool compactBrowserTabs;
};

// The test library finds this by argument type, so it must stay in the namespace of GoldenCase;
// without it the parameter would be printed as raw bytes.
void PrintTo(const GoldenCase& golden, std::ostream* out) {
    *out << golden.fixture << (golden.compactBrowserTabs ? " (browser)" : "");
}

class GoldenTree : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTree, MatchesTheExpectedText) {
    const GoldenCase& golden = GetParam();
    auto loaded = platform::simulated::loadDesktopFile(fixturePath("desktops/" + std::string(golden.fixture) + ".json"));
    // The loader gives either a description or an error text. The message is only evaluated when
    // the check fails, and then the text is the alternative held.
    ASSERT_TRUE(std::holds_alternative<DesktopDescription>(loaded)) << std::get<std::string>(loaded);
    const DesktopDescription& description = std::get<DesktopDescription>(loaded);
    // front() on an empty vector is undefined, so both lists are checked before use.
    ASSERT_FALSE(description.applications.empty());
    ASSERT_FALSE(description.applications.front().windows.empty());
    const auto& application = description.applications.front();
    const auto& window = application.windows.front();
    auto desktop = platform::simulated::SimulatedDesktop::make(description);

    auto rendered = testing::renderWindow(*desktop, golden.compactBrowserTabs, application.pid, window.number);

    const std::string expectedPath = fixturePath("golden/" + std::string(golden.fixture) + ".txt");
    // Only the presence of the variable counts, so setting it to 0 also rewrites the files.
    if (std::getenv("QUILLONIX_UPDATE_GOLDEN") != nullptr) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the test is left.
        std::ofstream(expectedPath, std::ios::binary) << rendered.text;
        // Skips instead of passing, because nothing was compared in this run.
        GTEST_SKIP() << "rewrote " << expectedPath;
    }
    const std::optional<std::string> expected = readFile(expectedPath);
    ASSERT_TRUE(expected.has_value()) << "missing " << expectedPath;
    EXPECT_EQ(*expected, rendered.text) << firstDifference(*expected, rendered.text);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenTree,
                         ::testing::Values(GoldenCase{"rendering-mail", false}, GoldenCase{"rendering-web", true},
                                           GoldenCase{"rendering-browser-tabs", true},
                                           GoldenCase{"rendering-odd-values", false}),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "rendering-web" becomes "rendering_web".
                             std::string name = info.param.fixture;
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace quillonix
