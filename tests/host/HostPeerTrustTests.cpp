/*
 * Checks who may talk to the agent: a peer process counts when its command line names the sidecar
 * script and it, or its direct parent, belongs to a trusted application. PeerTrust gets its facts
 * from two sources that the tests control, a table that answers like ps and a lookup from process
 * id to application. The tests go from the parts, which are bundle identifiers, parent ids and raw
 * ps fields, to the full decision. That decision is tried both through ps and through a temporary
 * directory laid out like /proc, and both must agree.
 */
#include "host/PeerTrust.h"
#include "platform/Processes.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

using namespace quillonix;

namespace {

// Answers "/bin/ps -p PID -o FIELD" from a table; records every call.
class TableProcesses final : public platform::Processes {
public:
    std::map<std::pair<std::string, std::string>, platform::ProcessResult> answers;  // (pid, field)
    std::vector<std::vector<std::string>> calls;

    // Answers calls of the exact expected shape; any other executable or argument list yields
    // nothing, as if the program could not be started. The call is recorded in either case.
    std::optional<platform::ProcessResult> run(const std::string& executable,
                                               const std::vector<std::string>& arguments) override {
        calls.push_back(arguments);
        if (executable != "/bin/ps" || arguments.size() != 4 || arguments[0] != "-p" || arguments[2] != "-o") {
            return std::nullopt;
        }
        const auto found = answers.find({arguments[1], arguments[3]});
        // A pid or field that is not in the table looks like a ps that found no process: status 1
        // and no output.
        if (found == answers.end()) return platform::ProcessResult{1, ""};
        return found->second;
    }
};

constexpr const char* host = "com.quillonix.Quillonix";

// Keeps two kinds of absence apart: a pid outside the table has no application at all, while a pid
// mapped to no value is an application without a bundle identifier.
PeerTrust::RunningApplicationLookup bundles(std::map<int, std::optional<std::string>> table) {
    // The table is captured by copy because the returned function outlives this call's parameter.
    return [table](int pid) -> std::optional<platform::RunningApplication> {
        const auto found = table.find(pid);
        if (found == table.end()) return std::nullopt;
        platform::RunningApplication application;
        application.pid = pid;
        application.bundleIdentifier = found->second;
        return application;
    };
}

} // namespace

TEST(HostPeerTrust, TrustsTheHostItsDevelopmentBuildsAndElectron) {
    // The host and Electron must match exactly, with regard to case and trailing spaces.
    // Development builds match by a prefix that includes the final dot, so ".dev." passes with
    // nothing after it while ".dev" and ".devx" do not.
    const std::pair<const char*, bool> cases[] = {
        {"com.quillonix.Quillonix", true},
        {"com.quillonix.Quillonix.dev.", true},
        {"com.quillonix.Quillonix.dev.anything.at.all", true},
        {"com.github.Electron", true},
        {"com.quillonix.Quillonix.dev", false},
        {"com.quillonix.Quillonix.devx", false},
        {"com.quillonix.Quillonix.helper", false},
        {"com.quillonix.quillonix", false},
        {"com.quillonix.Quillonix ", false},
        {"com.github.electron", false},
        {"", false},
    };
    for (const auto& [identifier, trusted] : cases) {
        EXPECT_EQ(isTrustedBundleIdentifier(identifier, host), trusted) << identifier;
    }
}

TEST(HostPeerTrust, ReadsTheParentProcessIdStrictly) {
    // Ids below 2 are refused, since 1 is the system launcher and no application. 2147483647 is
    // the largest 32-bit int, and one more must be rejected and not wrap round. White space may
    // surround the number but not split it.
    const std::pair<std::optional<std::string>, std::optional<int>> cases[] = {
        {"  4242\n", 4242},
        {"+77", 77},
        {"2", 2},
        {"1", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"+", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {std::nullopt, std::nullopt},  // ps fails
    };
    for (const auto& [output, expected] : cases) {
        TableProcesses processes;
        // With no entry, the table answers with status 1, which is the failing ps of the last
        // case.
        if (output) processes.answers[{"10", "ppid="}] = {0, *output};
        PeerTrust trust(processes, bundles({}), host);
        EXPECT_EQ(trust.parentProcessId(10), expected) << output.value_or("(ps fails)");
    }
}

TEST(HostPeerTrust, ProcessFieldRunsPsWithoutAShellAndKeepsTheOutputWhole) {
    TableProcesses processes;
    processes.answers[{"10", "command="}] = {0, "  node /a/out/main/computer-sidecar.js \n"};
    processes.answers[{"11", "command="}] = {0, "bad \xff bytes\n"};
    processes.answers[{"12", "command="}] = {3, "partial\n"};
    PeerTrust trust(processes, bundles({}), host);
    // Leading and trailing white space is kept here; trimming is left to whoever reads the field.
    EXPECT_EQ(trust.processField(10, "command="), "  node /a/out/main/computer-sidecar.js \n");
    EXPECT_EQ(trust.processField(11, "command="), std::nullopt) << "not UTF-8";
    EXPECT_EQ(trust.processField(12, "command="), std::nullopt) << "non-zero exit";
    // The pid and the field are separate arguments, so no shell has a line to take apart.
    EXPECT_EQ(processes.calls.front(), (std::vector<std::string>{"-p", "10", "-o", "command="}));
}

TEST(HostPeerTrust, AuthorisesTheSidecarOfTheHostOrOfItsDirectChild) {
    const std::string sidecar = "/usr/bin/node /Applications/Q.app/Contents/Resources/app.asar.unpacked/out/main/computer-sidecar.js\n";
    // An absent command or parentLine means that the process cannot be described. An absent bundle
    // leaves that pid out of the application table.
    struct Case {
        const char* name;
        std::optional<std::string> command;
        std::optional<std::string> peerBundle;
        std::optional<std::string> parentLine;
        std::optional<std::string> parentBundle;
        std::optional<std::string> grandparentBundle;
        bool authorised;
    };
    const Case cases[] = {
        {"sidecar that is the host itself", sidecar, host, std::nullopt, std::nullopt, std::nullopt, true},
        {"sidecar run by a development build", sidecar, "com.quillonix.Quillonix.dev.local", std::nullopt, std::nullopt, std::nullopt, true},
        {"sidecar without identity whose parent is the host", sidecar, std::nullopt, "20\n", host, std::nullopt, true},
        {"sidecar whose parent is Electron", sidecar, std::nullopt, "20\n", "com.github.Electron", std::nullopt, true},
        {"sidecar of another application", sidecar, "org.example.Other", "20\n", "org.example.Other", std::nullopt, false},
        {"grandparent is never examined", sidecar, std::nullopt, "20\n", std::nullopt, host, false},
        {"parent id 1 never counts", sidecar, std::nullopt, "1\n", std::nullopt, std::nullopt, false},
        {"host process without the sidecar path", "/usr/bin/node /tmp/other.js\n", host, std::nullopt, std::nullopt, std::nullopt, false},
        {"ps cannot describe the peer", std::nullopt, host, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::map<int, std::optional<std::string>> table;
        if (c.peerBundle) table[10] = c.peerBundle;
        if (c.parentBundle) table[20] = c.parentBundle;
        if (c.grandparentBundle) table[30] = c.grandparentBundle;
        // Keeps the case with parent id 1 honest: it is refused although the lookup would name the
        // host.
        table[1] = host;  // the system launcher would be trusted if it were ever consulted

        // The same answers from ps...
        TableProcesses processes;
        if (c.command) processes.answers[{"10", "command="}] = {0, *c.command};
        if (c.parentLine) processes.answers[{"10", "ppid="}] = {0, *c.parentLine};
        // Gives the parent a parent of its own, pid 30. In the grandparent case that one is the
        // host, so a search going one step too far would wrongly succeed.
        processes.answers[{"20", "ppid="}] = {0, "30\n"};
        PeerTrust withPs(processes, bundles(table), host);
        EXPECT_EQ(withPs.isAuthorizedPeer(10), c.authorised) << c.name << " (ps)";

        // ...and from a /proc that holds them in its own forms.
        quillonix::testing::TemporaryDirectory proc;
        std::filesystem::create_directories(proc.file("10"));
        std::filesystem::create_directories(proc.file("20"));
        // Without a command the directory for pid 10 exists but has no cmdline. The peer is then
        // refused, and the check of unused below shows that ps is not asked instead.
        if (c.command) {
            std::string arguments = *c.command;
            if (!arguments.empty() && arguments.back() == '\n') arguments.pop_back();
            // /proc separates arguments with NUL bytes and ends the last one with NUL too, where
            // ps prints spaces and a newline.
            std::replace(arguments.begin(), arguments.end(), ' ', '\0');
            proc.write("10/cmdline", arguments + '\0');
        }
        if (c.parentLine) {
            std::string parent = *c.parentLine;
            if (!parent.empty() && parent.back() == '\n') parent.pop_back();
            // The process name in parentheses contains a space and parentheses itself. A reader
            // must look for the last ")" to find the state and, after it, the parent id; splitting
            // at spaces would pick the wrong field.
            proc.write("10/stat", "10 (node (the sidecar)) S " + parent + " 10 10 0 -1");
        }
        proc.write("20/stat", "20 (quillonix) S 30 20 20 0 -1");
        TableProcesses unused;
        PeerTrust withProc(unused, bundles(table), host, proc.path());
        EXPECT_EQ(withProc.isAuthorizedPeer(10), c.authorised) << c.name << " (/proc)";
        EXPECT_TRUE(unused.calls.empty()) << "no ps where /proc answers";
    }
    // Ids that cannot belong to a peer are turned down before any process is asked about.
    TableProcesses processes;
    PeerTrust trust(processes, bundles({}), host);
    EXPECT_FALSE(trust.isAuthorizedPeer(std::nullopt));
    EXPECT_FALSE(trust.isAuthorizedPeer(0));
    EXPECT_FALSE(trust.isAuthorizedPeer(-3));
    EXPECT_TRUE(processes.calls.empty()) << "no ps for an unknown peer";
}
