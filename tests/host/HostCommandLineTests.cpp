/*
 * Checks how the agent executable treats its arguments, both from the outside and from the inside.
 * Two tests start the built binary as a child process and compare its exit status and output,
 * which is what a launching program gets to see. The third calls parseCommandLine directly and
 * compares the parsed mode, so the trimming and option rules are covered without starting a
 * process per case. Each test makes its own temporary directory for the files it names in the
 * arguments.
 */
#include "BuildPaths.h"
#include "HostTestSupport.h"

#include "host/CommandLine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace quillonix;
using namespace quillonix::testing;

namespace {

struct ExitCase {
    std::vector<std::string> arguments;  // "{token}" and "{blank}" ... stand for files made by the test
    int status;
    std::string standardError;
};

} // namespace

TEST(HostCommandLine, EndsWithTheFixedMessageAndStatus) {
    TemporaryDirectory directory;
    // Not an empty file: it holds ASCII white space plus an EM SPACE, so it counts as empty only
    // once the token has been trimmed by the Unicode rules.
    const std::string blank = directory.write("blank", " \n\t\r\n\u2003\n");
    // The bytes ff and fe never occur in UTF-8. The literal is split because "e" is a hexadecimal
    // digit and would otherwise be read as part of the \xfe escape.
    const std::string binary = directory.write("binary", "tok\xff\xfe" "en\n");
    const std::string refusal = "Quillonix Computer Use provider must be launched by Quillonix in app-agent mode.\n";
    const std::string usage = "usage: quillonix-computer-use-macos --agent <socket-path> --token-file <token-path>\n";
    const std::string tokenFile = "quillonix-computer-use-macos --agent requires a non-empty --token-file\n";
    // Nobody ever writes to the FIFO: opening it for reading would block for ever.
    const std::string fifo = directory.file("fifo");
    ::mkfifo(fifo.c_str(), 0600);
    // A check of the path's own type would see a symbolic link here, not a FIFO, so this case
    // shows that the refusal also holds for what the link leads to.
    const std::string linkToFifo = directory.file("link");
    ::symlink(fifo.c_str(), linkToFifo.c_str());
    // Just a path; the test creates nothing there. The cases that use it end with status 2 over
    // the token file.
    const std::string socket = directory.file("s.sock");
    // Comes first in the expected output of the onboarding cases, because the child runs without
    // QUILLONIX_COMPUTER_USE_DESKTOP and so falls back to the demo desktop.
    const std::string demoDesktop =
        "desktop: built-in demo desktop (set QUILLONIX_COMPUTER_USE_DESKTOP to a desktop file to use another)\n";
    const std::string noDisplay = "quillonix-computer-use-macos: cannot open a display for the permission window\n";

    // Status 13 means that no known mode was named, 2 that a known mode lacks a usable argument,
    // and 1 that the mode started but could not go on. "--AGENT" gives 13, so options are matched
    // with regard to case.
    const ExitCase cases[] = {
        {{}, 13, refusal},
        {{"--help"}, 13, refusal},
        {{"-h"}, 13, refusal},
        {{"--AGENT", socket}, 13, refusal},
        {{"agent"}, 13, refusal},
        {{"--agent"}, 2, usage},
        {{"--agent", socket}, 2, tokenFile},
        {{"--agent", socket, "--token-file"}, 2, tokenFile},
        {{"--agent", socket, "--token-file", directory.file("missing")}, 2, tokenFile},
        {{"--agent", socket, "--token-file", blank}, 2, tokenFile},
        {{"--agent", socket, "--token-file", binary}, 2, tokenFile},
        {{"--agent", socket, "--token-file", directory.path()}, 2, tokenFile},
        {{"--agent", socket, "--token-file", fifo}, 2, tokenFile},
        {{"--agent", socket, "--token-file", linkToFifo}, 2, tokenFile},
        {{"--agent", socket, "--token-file", "/dev/zero"}, 2, tokenFile},
        {{"--permission-status-file"}, 2, "usage: quillonix-computer-use-macos --permission-status-file <path>\n"},
        // The onboarding window needs a display; without one it says so.
        {{"--permissions"}, 1, demoDesktop + noDisplay},
        {{"--permission", "screen"}, 1, demoDesktop + noDisplay},
    };
    // Removed so that the outcome does not depend on whether the tests run inside a graphical
    // session or with a desktop file already chosen.
    const std::vector<std::string> withoutDisplay =
        environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QUILLONIX_COMPUTER_USE_DESKTOP"});
    for (const ExitCase& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += " " + argument;
        ChildProcess process(QUILLONIX_AGENT_EXECUTABLE, c.arguments, directory.path(), withoutDisplay);
        // The wait is bounded because a faulty token reader could block on the FIFO or read
        // /dev/zero without end; such a case should fail here, not hang the suite.
        EXPECT_EQ(process.waitForExit(10s), std::optional<int>(c.status)) << shown;
        EXPECT_EQ(process.standardError(), c.standardError) << shown;
        EXPECT_EQ(process.standardOutput(), "") << shown;
    }
}

TEST(HostCommandLine, StatusModesReportTheDesktopsPermissions) {
    TemporaryDirectory directory;
    // The input and the report use different words: "screenCapture" denied in the desktop file
    // comes out as "screenshots" with the value "not-granted".
    const std::string desktop = directory.write(
        "desktop.json", R"({"permissions": {"accessibility": "granted", "screenCapture": "denied"}})");
    const std::vector<std::string> environment = {"QUILLONIX_COMPUTER_USE_DESKTOP=" + desktop};
    const std::string expected = R"({"accessibility":"granted","screenshots":"not-granted"})";

    // The extra argument must neither change the report nor turn the run into a usage error.
    ChildProcess printed(QUILLONIX_AGENT_EXECUTABLE, {"--permission-status", "ignored"}, directory.path(), environment);
    EXPECT_EQ(printed.waitForExit(30s), std::optional<int>(0));
    EXPECT_EQ(printed.standardOutput(), expected + "\n");

    const std::string statusFile = directory.file("status.json");
    ChildProcess written(QUILLONIX_AGENT_EXECUTABLE, {"--permission-status-file", statusFile}, directory.path(),
                         environment);
    EXPECT_EQ(written.waitForExit(30s), std::optional<int>(0));
    EXPECT_EQ(written.standardOutput(), "");
    // The file holds the bare JSON, while the printed form above ends with a newline.
    EXPECT_EQ(readWholeFile(statusFile), expected);

    // The parent directories do not exist, so the file cannot be created. The message is searched
    // for a fixed part, since the rest of it is not pinned down here.
    ChildProcess unwritable(QUILLONIX_AGENT_EXECUTABLE, {"--permission-status-file", directory.file("no/such/dir")},
                            directory.path(), environment);
    EXPECT_EQ(unwritable.waitForExit(30s), std::optional<int>(1));
    EXPECT_NE(unwritable.standardError().find("failed to write permission status"), std::string::npos)
        << unwritable.standardError();
}

TEST(HostCommandLine, ReadsTheAgentArgumentsAndTrimsTheToken) {
    TemporaryDirectory directory;
    struct Case {
        std::vector<std::string> arguments;
        std::string fileContents;
        RunMode expected;
    };
    const std::string tokenPath = directory.file("token");
    // Besides trimming, the table fixes what is refused: an empty file, c0 af (an overlong form
    // that UTF-8 forbids) and a token of 2 MiB. White space inside a token survives, as in "abc
    // def". An unknown permission name such as "Accessibility" is no error but gives onboarding
    // without a chosen permission.
    const Case cases[] = {
        {{"--agent", "/s", "--token-file", tokenPath}, "abc\n", RunAgent{"/s", "abc"}},
        {{"--agent", "/s", "--token-file", tokenPath}, "\r\n\t abc def \r\n", RunAgent{"/s", "abc def"}},
        // Unicode white space and line breaks: EM SPACE, LINE SEPARATOR, NEL, NBSP.
        {{"--agent", "/s", "--token-file", tokenPath}, "\u2003\u2028abc\u0085\u00a0", RunAgent{"/s", "abc"}},
        {{"--agent", "/s", "--token-file", tokenPath}, "t\u00f6k\u00e9n", RunAgent{"/s", "t\u00f6k\u00e9n"}},
        // The socket path is the second argument, whatever it is.
        {{"--agent", "--token-file", tokenPath}, "abc", RunAgent{"--token-file", "abc"}},
        // The first "--token-file" counts.
        {{"--agent", "/s", "--token-file", tokenPath, "--token-file", "/nonexistent"}, "abc", RunAgent{"/s", "abc"}},
        {{"--agent", "/s", "--token-file", tokenPath}, "", UsageFailure{agentTokenFileMessage}},
        {{"--agent", "/s", "--token-file", tokenPath}, "\xc0\xaf", UsageFailure{agentTokenFileMessage}},
        {{"--agent", "/s", "--token-file", tokenPath}, std::string(2 * 1024 * 1024, 'a'), UsageFailure{agentTokenFileMessage}},
        {{"--agent", "/s", "--tokenfile", tokenPath}, "abc", UsageFailure{agentTokenFileMessage}},
        {{"--permission"}, "", RunPermissionOnboarding{std::nullopt}},
        {{"--permission", "Accessibility"}, "", RunPermissionOnboarding{std::nullopt}},
        {{"--permission", "accessibility"}, "", RunPermissionOnboarding{PermissionKind::accessibility}},
        {{"--permission", "screenshots"}, "", RunPermissionOnboarding{PermissionKind::screenshots}},
        {{"--permission", "screen"}, "", RunPermissionOnboarding{PermissionKind::screenshots}},
        {{"--permission", "screen-recording"}, "", RunPermissionOnboarding{PermissionKind::screenshots}},
        {{"--permissions", "accessibility"}, "", RunPermissionOnboarding{std::nullopt}},
        {{"--permission-status", "x"}, "", PrintPermissionStatus{}},
        {{"--permission-status-file", "/p"}, "", WritePermissionStatus{"/p"}},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, which is why tokenPath can be fixed before the table
        // is built.
        directory.write("token", c.fileContents);
        std::string shown;
        for (const std::string& argument : c.arguments) shown += " " + argument;
        // The contents are cut to 40 bytes because one case would otherwise print 2 MiB on
        // failure.
        EXPECT_EQ(parseCommandLine(c.arguments), c.expected) << shown << " with file [" << c.fileContents.substr(0, 40) << "]";
    }
}
