/*
 * Exercises `selectPlatformFromEnvironment`, which reads one environment variable and yields
 * either a `PlatformSelection` or an error string. With the variable unset the built-in demo
 * desktop must come back; with a path in it, the desktop described by that JSON file. Each file
 * test writes its input to the temporary directory, points the variable at it and then selects, in
 * that order. Errors are compared as whole strings, so changing their wording breaks these tests.
 */
#include "platform/PlatformSelection.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quillonix::platform {
namespace {

// The environment is process-wide; each test sets what it needs and clears it.
class PlatformSelectionTest : public ::testing::Test {
protected:
    // Runs even when a fatal assertion has left the test body early, so one test's path cannot
    // leak into the next.
    void TearDown() override { ::unsetenv("QUILLONIX_COMPUTER_USE_DESKTOP"); }

    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = ::testing::TempDir() + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone reads it.
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(PlatformSelectionTest, WithoutTheVariableTheDemoDesktopAnswers) {
    ::unsetenv("QUILLONIX_COMPUTER_USE_DESKTOP");
    auto selected = selectPlatformFromEnvironment();
    // The streamed `std::get` is evaluated only on failure, when the variant holds the error
    // string; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<PlatformSelection>(selected)) << std::get<std::string>(selected);
    auto& selection = std::get<PlatformSelection>(selected);
    EXPECT_NE(selection.announcement.find("built-in demo desktop"), std::string::npos);
    EXPECT_EQ(selection.announcement.find('\n'), std::string::npos);
    const auto apps = selection.platform->workspace().runningApplications();
    EXPECT_GE(apps.size(), 4u);
}

TEST_F(PlatformSelectionTest, ADesktopFileIsNamedInTheAnnouncement) {
    const auto path = writeFile("one-app.json", R"({"name": "tiny", "applications": [{"name": "A", "pid": 7001}]})");
    ::setenv("QUILLONIX_COMPUTER_USE_DESKTOP", path.c_str(), 1);
    auto selected = selectPlatformFromEnvironment();
    ASSERT_TRUE(std::holds_alternative<PlatformSelection>(selected)) << std::get<std::string>(selected);
    auto& selection = std::get<PlatformSelection>(selected);
    EXPECT_NE(selection.announcement.find(path), std::string::npos);
    // Fatal on a wrong count, because the next line indexes element 0.
    ASSERT_EQ(selection.platform->workspace().runningApplications().size(), 1u);
    EXPECT_EQ(selection.platform->workspace().runningApplications()[0].localizedName, "A");
}

TEST_F(PlatformSelectionTest, ProblemsNameTheFileAndWhere) {
    struct Case {
        std::string name;
        std::string text;
        std::string expectedTail;
    };
    const Case cases[] = {
        {"syntax.json", "{\n  \"name\": \"x\",\n  \"applications\": [,]\n}",
         ": invalid JSON at line 3, column 20 (byte 36): syntax error while parsing value - unexpected ','; expected "
         "'[', '{', or a literal"},
        {"schema.json", R"({"applications": [{"name": "A", "pid": "seven"}]})", ": /applications/0/pid: expected an integer"},
        {"huge-number.json", R"({"applications": [{"name": "A", "pid": 6e666}]})",
         ": invalid JSON: [json.exception.out_of_range.406] number overflow parsing '6e666'"},
        {"unknown.json", R"({"aplications": []})", ": /aplications: unknown member"},
        {"zero-pid.json", R"({"applications": [{"name": "A", "pid": 0}]})", ": /applications/0/pid: out of range"},
        {"reference.json",
         R"({"applications": [{"name": "A", "pid": 1, "windows": [{"number": 1, "bounds": [0,0,100,100], "children": [{"ref": "nowhere"}]}]}]})",
         ": element id 'nowhere' (a child reference) is not described"},
    };
    for (const auto& testCase : cases) {
        const auto path = writeFile(testCase.name, testCase.text);
        ::setenv("QUILLONIX_COMPUTER_USE_DESKTOP", path.c_str(), 1);
        auto selected = selectPlatformFromEnvironment();
        // A wrong alternative ends the whole loop, while a wrong message below still lets the
        // remaining cases run.
        ASSERT_TRUE(std::holds_alternative<std::string>(selected)) << testCase.name;
        EXPECT_EQ(std::get<std::string>(selected), "desktop file " + path + testCase.expectedTail) << testCase.name;
    }
}

TEST_F(PlatformSelectionTest, AnUnreadableFileSaysWhy) {
    const std::string path = ::testing::TempDir() + "does-not-exist.json";
    ::setenv("QUILLONIX_COMPUTER_USE_DESKTOP", path.c_str(), 1);
    auto selected = selectPlatformFromEnvironment();
    ASSERT_TRUE(std::holds_alternative<std::string>(selected));
    EXPECT_EQ(std::get<std::string>(selected), "desktop file " + path + ": cannot read: No such file or directory");
}

} // namespace
} // namespace quillonix::platform
