/*
 * Checks the reading of Linux process records, first on hand-written stat lines and then against
 * what ps reports for the test process and its parent.
 */
#include "platform/LinuxApplicationIdentity.h"
#include "platform/PosixProcesses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>

using namespace quillonix::platform;

namespace {

// ps ends its output with a newline and may pad numbers on the left, so both ends are stripped
// before comparing.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

} // namespace

TEST(LinuxProcessRecords, ReadsTheParentFromAStatRecord) {
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"4242 (bash) S 17 4242 4242 34816 4250 4194304", 17},
        // The command name may hold spaces and parentheses of its own.
        {"9 (a) b (c) R 8 9 9 0", 8},
        {"9 (x) S 0 0 0", 0},
        {"9 () Z 3", 3},
        {"9 (x) S", std::nullopt},
        {"9 (x) S -", std::nullopt},
        {"9 (x) S 12a 1", std::nullopt},
        {"9 (x) S 99999999999 1", std::nullopt},
        {"9 x S 3 1", std::nullopt},
        {"", std::nullopt},
    };
    // In "9 (a) b (c) R 8 9 9 0" the name runs to the last closing parenthesis, so R is the state
    // and 8 the parent. The value 99999999999 does not fit an int and gives no result, as does
    // "12a", which is not wholly a number.
    for (const auto& [stat, parent] : cases) {
        EXPECT_EQ(parentIdFromStat(stat), parent) << stat;
    }
}

TEST(LinuxProcessRecords, AgreeWithPsOnRealProcesses) {
    PosixProcesses processes;
    for (const int pid : {static_cast<int>(::getpid()), static_cast<int>(::getppid())}) {
        const auto command = processes.run("/bin/ps", {"-p", std::to_string(pid), "-o", "command="});
        const auto parent = processes.run("/bin/ps", {"-p", std::to_string(pid), "-o", "ppid="});
        ASSERT_TRUE(command && parent);
        EXPECT_EQ(processCommandLine(pid), trimmed(command->standardOutput)) << pid;
        EXPECT_EQ(processParentId(pid), std::stoi(trimmed(parent->standardOutput))) << pid;
    }
    // A process that does not exist has neither.
    EXPECT_EQ(processCommandLine(0), std::nullopt);
    EXPECT_EQ(processParentId(-1), std::nullopt);
    // The second argument replaces the directory the records are read from, so even process 1 is
    // not found.
    EXPECT_EQ(processCommandLine(1, "/nonexistent-proc"), std::nullopt);
}
