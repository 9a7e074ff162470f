/*
 * Checks a simulated desktop against the description it was built from: its applications and
 * windows, process runs, pasteboard and screen capture permission. The desktop tests pass a
 * DesktopDescription to SimulatedDesktop::make and compare the answers with the values that went
 * in. A desktop keeps state between calls, such as window order, recorded runs and probe counts,
 * so no desktop is shared between tests. The last test covers the virtual clock on its own.
 */
#include "PlatformTestDesktop.h"

#include "platform/simulated/SimulatedClock.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quillonix::platform::simulated {
namespace {

using testing::editorDesktop;
using testing::editorPid;

// Adds two applications to the editor's desktop: a hidden one with windows 60 and 61, and one that
// is not alive and may not be activated. The tests rely on the editor staying first in the list
// and frontmost.
DesktopDescription threeApplications() {
    auto description = editorDesktop({});
    ApplicationDescription viewer;
    viewer.name = "Viewer";
    viewer.bundleId = "com.example.viewer";
    viewer.pid = 600;
    viewer.hidden = true;
    WindowDescription photo;
    photo.number = 60;
    photo.bounds = makeRect(0, 0, 500, 500);
    viewer.windows = {photo, photo};
    // Both windows are copies of the same photo, so the second needs its own number to be told
    // apart in the window order.
    viewer.windows[1].number = 61;
    ApplicationDescription agent;
    agent.name = "Agent";
    agent.pid = 700;
    agent.activationPolicy = ActivationPolicy::prohibited;
    agent.alive = false;
    description.applications.push_back(viewer);
    description.applications.push_back(agent);
    return description;
}

TEST(SimulatedWorkspace, ApplicationsAreListedAsDescribedWithTheFrontmostActive) {
    auto desktop = SimulatedDesktop::make(threeApplications());
    const auto apps = desktop->runningApplications();
    ASSERT_EQ(apps.size(), 3u);
    // Editor and Viewer differ in the last two flags: Editor is the frontmost application, Viewer
    // is the hidden one.
    EXPECT_EQ(apps[0], (RunningApplication{"Editor", "com.example.editor", editorPid, ActivationPolicy::regular,
                                           false, true, false}));
    EXPECT_EQ(apps[1], (RunningApplication{"Viewer", "com.example.viewer", 600, ActivationPolicy::regular, false,
                                           false, true}));
    EXPECT_EQ(apps[2].activationPolicy, ActivationPolicy::prohibited);
    EXPECT_EQ(desktop->frontmostApplication()->pid, editorPid);
    EXPECT_TRUE(desktop->isProcessAlive(editorPid));
    EXPECT_FALSE(desktop->isProcessAlive(700));
    EXPECT_FALSE(desktop->activate(700, 0));  // prohibited applications never come forward
}

TEST(SimulatedWorkspace, RealProcessesKeepTheirRealIdentity) {
    auto desktop = SimulatedDesktop::make(threeApplications());
    // The test's own pid is not in the description, so this answer has to come from the running
    // system, while pid 600 below is still answered from the description.
    const auto self = desktop->runningApplication(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_TRUE(desktop->isProcessAlive(::getpid()));
    EXPECT_EQ(desktop->runningApplication(600)->localizedName, "Viewer");
}

TEST(SimulatedWorkspace, OpeningABundleActivatesItsApplicationWithAllWindows) {
    auto desktop = SimulatedDesktop::make(threeApplications());
    // Viewer is hidden, so its windows 60 and 61 are missing from the order until it is activated.
    EXPECT_EQ(desktop->windowOrder(), std::vector<std::uint32_t>{testing::editorWindow});

    // The bundle identifier is given in capitals although the description has it in lower case, so
    // the lookup must ignore case.
    const auto opened = desktop->run("/usr/bin/open", {"-b", "COM.EXAMPLE.VIEWER"});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->exitStatus, 0);
    EXPECT_EQ(desktop->frontmostPid(), 600);
    EXPECT_EQ(desktop->windowOrder(), (std::vector<std::uint32_t>{60, 61, testing::editorWindow}));
    // An unknown bundle still counts as a process that ran: the result holds exit status 1, and
    // the run is recorded along with the successful one, which makes two.
    EXPECT_EQ(desktop->run("/usr/bin/open", {"-b", "com.example.missing"})->exitStatus, 1);
    EXPECT_EQ(desktop->processRuns().size(), 2u);

    // Anything else is a real child process.
    const auto echoed = desktop->run("/bin/echo", {"real"});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->standardOutput, "real\n");
}

TEST(SimulatedWorkspace, PasteboardItemsComeBackWithTheirTypesAndBytes) {
    auto description = editorDesktop({});
    description.pasteboard = {
        PasteboardItem{{PasteboardEntry{"public.html", std::vector<std::uint8_t>{'<', 'b', '>'}},
                        PasteboardEntry{"com.example.private", std::nullopt}}},
        PasteboardItem{{PasteboardEntry{"public.png", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0}}}}};
    auto desktop = SimulatedDesktop::make(description);

    // The copy must be taken before clearing, since it is all that is left to restore from.
    const auto saved = desktop->items();
    desktop->clearContents();
    EXPECT_TRUE(desktop->items().empty());
    ASSERT_TRUE(desktop->setString("typed", pasteboardTypeString));
    EXPECT_EQ(desktop->items(), (std::vector<PasteboardItem>{
                                    {{PasteboardEntry{pasteboardTypeString, std::vector<std::uint8_t>{'t', 'y', 'p', 'e', 'd'}}}}}));
    desktop->clearContents();
    ASSERT_TRUE(desktop->writeItems(saved));
    // The entry without bytes must come back as an entry with no data, neither dropped nor turned
    // into empty bytes.
    EXPECT_EQ(desktop->items(), description.pasteboard);
}

TEST(SimulatedWorkspace, PermissionsAnswerAsDescribed) {
    struct Case {
        PermissionDescription permission;
        std::vector<bool> answers;
    };
    // The count matters for grantedAfterProbes: with 2, the first two probes answer false and the
    // third is the first to answer true.
    const Case cases[] = {
        {{PermissionDescription::Kind::granted, 0}, {true, true}},
        {{PermissionDescription::Kind::denied, 0}, {false, false, false}},
        {{PermissionDescription::Kind::grantedAfterProbes, 2}, {false, false, true, true}},
    };
    for (const auto& testCase : cases) {
        DesktopDescription description;
        description.screenCapture = testCase.permission;
        auto desktop = SimulatedDesktop::make(description);
        std::vector<bool> answers;
        for (std::size_t i = 0; i < testCase.answers.size(); ++i) {
            answers.push_back(desktop->preflight());
        }
        EXPECT_EQ(answers, testCase.answers);
        // A probe is counted whatever it answers, so the granted case reaches 2 and the denied
        // case 3.
        EXPECT_EQ(desktop->screenCaptureProbeCount(), static_cast<int>(testCase.answers.size()));
    }
}

TEST(SimulatedClockTest, SleepingIsInstantAndAdvancesVirtualTime) {
    SimulatedClock clock;
    const auto realStart = std::chrono::steady_clock::now();
    clock.sleep(std::chrono::seconds(30));
    clock.sleep(std::chrono::milliseconds(50));
    // The bound of one real second shows that the 30 seconds were not waited for; virtual time
    // still moves by 30000 + 50 = 30050 milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
    EXPECT_EQ(clock.now(), std::chrono::milliseconds(30050));
    EXPECT_EQ(clock.totalSlept(), std::chrono::milliseconds(30050));
    EXPECT_EQ(clock.sleepCount(), 2u);
}

} // namespace
} // namespace quillonix::platform::simulated
