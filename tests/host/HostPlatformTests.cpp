#include "HostTestSupport.h"

#include "platform/LinuxApplicationIdentity.h"
#include "platform/MainRunLoop.h"
#include "platform/PosixProcesses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace quillonix;
using namespace quillonix::testing;

namespace {

// Writes down the callbacks in the order they arrive. onLaunch lets a test schedule its work from
// inside the running loop and may be left empty.
class RecordingDelegate final : public platform::ApplicationDelegate {
public:
    std::function<void()> onLaunch;
    // Has no lock: the tests append from work that is expected on the loop's thread, and read it
    // after run() has returned.
    std::vector<std::string> events;
    void applicationDidFinishLaunching() override {
        events.push_back("launched");
        if (onLaunch) onLaunch();
    }
    void applicationWillTerminate() override { events.push_back("will terminate"); }
};

} // namespace

TEST(HostMainRunLoop, RunsWorkInOrderOnTheMainThreadUntilTerminated) {
    platform::MainRunLoop loop;
    RecordingDelegate delegate;
    std::thread::id mainThread;
    // Declared outside the launch callback because the thread outlives that call and is joined
    // after the loop has ended.
    std::thread poster;
    delegate.onLaunch = [&] {
        // Stored before the other thread is created, so the work posted from there can compare
        // against it without a race.
        mainThread = std::this_thread::get_id();
        // Posted before the 30 ms task but expected after it: delayed work runs by due time, not
        // by order of posting.
        loop.postAfter(std::chrono::milliseconds(60), [&] { delegate.events.push_back("after 60"); });
        loop.postAfter(std::chrono::milliseconds(30), [&] { delegate.events.push_back("after 30"); });
        auto cancelled = loop.postAfter(std::chrono::milliseconds(10), [&] { delegate.events.push_back("cancelled"); });
        loop.postToMain([&] { delegate.events.push_back("posted 1"); });
        loop.postToMain([&] { delegate.events.push_back("posted 2"); });
        // The task handle is captured by copy, since the local variable is gone once the launch
        // callback returns. The other captures refer to variables of the test itself, which live
        // until after the join.
        poster = std::thread([&loop, &delegate, cancelled, &mainThread] {
            // Done twice, and from another thread, to show that a repeated cancel does no harm.
            cancelled->cancel();
            cancelled->cancel();
            loop.postAfter(std::chrono::milliseconds(100), [&loop, &delegate, &mainThread] {
                delegate.events.push_back(std::this_thread::get_id() == mainThread ? "from thread, on main" : "wrong thread");
                loop.terminate();
                // A second terminate, and work posted after it, must leave no trace: "will
                // terminate" is expected once and "after termination" not at all.
                loop.terminate();
                loop.postToMain([&] { delegate.events.push_back("after termination"); });
            });
        });
    };
    EXPECT_EQ(loop.run(delegate), 0);
    poster.join();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"launched", "posted 1", "posted 2", "after 30", "after 60",
                                                         "from thread, on main", "will terminate"}));
}

TEST(HostMainRunLoop, CancelReportsWhetherTheWorkCanStillRun) {
    platform::MainRunLoop loop;
    RecordingDelegate delegate;
    std::shared_ptr<platform::DeferredTask> ran;
    std::shared_ptr<platform::DeferredTask> pending;
    delegate.onLaunch = [&] {
        ran = loop.postAfter(std::chrono::milliseconds(0), [&] {
            // An hour away, so the loop certainly ends with this task still waiting.
            pending = loop.postAfter(std::chrono::hours(1), [] {});
            loop.postToMain([&] { loop.terminate(); });
        });
    };
    loop.run(delegate);
    ran->cancel();
    EXPECT_FALSE(ran->isCancelled()) << "work that already ran cannot be cancelled";
    // Ending the loop does not mark waiting tasks as cancelled; that takes an explicit cancel(),
    // which still works afterwards.
    EXPECT_FALSE(pending->isCancelled());
    pending->cancel();
    EXPECT_TRUE(pending->isCancelled());
}

TEST(HostProcesses, RunsWithoutAShellCollectsOutputAndDiscardsErrors) {
    platform::PosixProcesses processes;
    struct Case {
        const char* name;
        std::string executable;
        std::vector<std::string> arguments;
        std::optional<platform::ProcessResult> expected;
    };
    // A child killed by a signal is reported as 128 plus the signal number, the way shells do it,
    // so signal 9 gives 137. No result at all means that the program could not be started, which
    // differs from a program that ran and failed.
    const Case cases[] = {
        {"arguments reach the child literally", "/bin/echo", {"$(id)", "a b", ";", "*"}, platform::ProcessResult{0, "$(id) a b ; *\n"}},
        {"standard error is discarded", "/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, platform::ProcessResult{3, "out\n"}},
        {"a signal is a non-zero status", "/bin/sh", {"-c", "kill -9 $$"}, platform::ProcessResult{137, ""}},
        // The agent ignores SIGPIPE; its children must not inherit that.
        {"SIGPIPE has its ordinary effect in the child", "/bin/sh", {"-c", "kill -PIPE $$; echo survived"}, platform::ProcessResult{128 + SIGPIPE, ""}},
        {"a missing executable cannot be started", "/nonexistent/ps", {}, std::nullopt},
        {"no PATH search", "ps", {"-p", "1"}, std::nullopt},
    };
    // An ignored signal stays ignored across exec. Setting it here puts the test in the agent's
    // position, and the SIGPIPE case would print "survived" if the runner did not restore the
    // default.
    const auto previousPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        const auto result = processes.run(c.executable, c.arguments);
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(result->exitStatus, c.expected->exitStatus) << c.name;
            EXPECT_EQ(result->standardOutput, c.expected->standardOutput) << c.name;
        }
    }
    std::signal(SIGPIPE, previousPipeHandler);
    // Linux pipes hold 64 KiB by default. A runner that waited for the exit before reading would
    // hang, as the child could not write the remaining bytes.
    const auto large = processes.run("/bin/sh", {"-c", "head -c 300000 /dev/zero"});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->standardOutput.size(), 300000u) << "output larger than the pipe buffer";
    // Compares ps with the system call for this very process. atoi skips the spaces that ps puts
    // before the number.
    const auto ps = processes.run("/bin/ps", {"-p", std::to_string(::getpid()), "-o", "ppid="});
    ASSERT_TRUE(ps);
    EXPECT_EQ(std::atoi(ps->standardOutput.c_str()), ::getppid());
}

TEST(HostApplicationIdentity, FollowsTheLinuxIdentityRule) {
    using Environment = std::string;
    const auto env = [](std::initializer_list<const char*> entries) {
        Environment block;
        for (const char* entry : entries) {
            block += entry;
            block.push_back('\0');
        }
        return block;
    };
    const auto files = [](const std::string& path) -> std::optional<std::string> {
        if (path == "/apps/org.example.Editor.desktop") return "[Desktop Entry]\nType=Application\nName[de]=Bearbeiter\nName = Text Editor \nExec=editor\n";
        if (path == "/apps/no-name.desktop") return "[Desktop Action New]\nName=New Window\n[Desktop Entry]\nExec=x\n";
        return std::nullopt;
    };
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::string> bundle;
        std::string localizedName;
    };
    const Case cases[] = {
        {"desktop entry with a matching pid",
         env({"PATH=/bin", "GIO_LAUNCHED_DESKTOP_FILE=/apps/org.example.Editor.desktop", "GIO_LAUNCHED_DESKTOP_FILE_PID=42", "FLATPAK_ID=org.other"}),
         "org.example.Editor", "Text Editor"},
        {"desktop entry without a Name in its own group",
         env({"GIO_LAUNCHED_DESKTOP_FILE=/apps/no-name.desktop", "GIO_LAUNCHED_DESKTOP_FILE_PID=42"}), "no-name", "no-name"},
        {"unreadable desktop file", env({"GIO_LAUNCHED_DESKTOP_FILE=/gone/com.quillonix.Quillonix.desktop", "GIO_LAUNCHED_DESKTOP_FILE_PID=42"}),
         "com.quillonix.Quillonix", "com.quillonix.Quillonix"},
        {"desktop entry inherited from a parent (pid differs) falls through to FLATPAK_ID",
         env({"GIO_LAUNCHED_DESKTOP_FILE=/apps/org.example.Editor.desktop", "GIO_LAUNCHED_DESKTOP_FILE_PID=41", "FLATPAK_ID=org.other"}),
         "org.other", "editor-bin"},
        {"pid with trailing junk does not match", env({"GIO_LAUNCHED_DESKTOP_FILE=/apps/org.example.Editor.desktop", "GIO_LAUNCHED_DESKTOP_FILE_PID=42x"}),
         std::nullopt, "editor-bin"},
        {"flatpak id", env({"FLATPAK_ID=com.quillonix.Quillonix"}), "com.quillonix.Quillonix", "editor-bin"},
        {"empty flatpak id", env({"FLATPAK_ID="}), std::nullopt, "editor-bin"},
        {"a similar variable name is not the variable", env({"XFLATPAK_ID=com.quillonix.Quillonix"}), std::nullopt, "editor-bin"},
        {"nothing", env({}), std::nullopt, "editor-bin"},
    };
    for (const Case& c : cases) {
        const platform::RunningApplication application =
            platform::linuxApplicationIdentityFrom(42, c.environment, "editor-bin\n", "", files);
        EXPECT_EQ(application.bundleIdentifier, c.bundle) << c.name;
        EXPECT_EQ(application.localizedName, c.localizedName) << c.name;
        EXPECT_EQ(application.pid, 42) << c.name;
    }
}

// Every name a process goes by is kept, so that a password manager is known
// however it was started: from its desktop entry, in a Flatpak or Snap
// sandbox, from a terminal, or through the runtime that runs it.
TEST(HostApplicationIdentity, KeepsEveryNameTheProcessGoesBy) {
    using std::string_literals::operator""s;
    const auto files = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    struct Case {
        const char* what;
        std::string environment;
        std::string comm;
        std::string commandLine;
        std::vector<std::string> identities;
    };
    const Case cases[] = {
        {"desktop entry and Flatpak id",
         "GIO_LAUNCHED_DESKTOP_FILE=/app/org.keepassxc.KeePassXC.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=42\0"
         "FLATPAK_ID=org.keepassxc.KeePassXC\0"s,
         "keepassxc\n", "/app/bin/keepassxc\0"s, {"org.keepassxc.KeePassXC", "keepassxc"}},
        {"a Snap",
         "SNAP_NAME=keepassxc\0SNAP_INSTANCE_NAME=keepassxc_work\0"s, "keepassxc\n",
         "/snap/keepassxc/1234/usr/bin/keepassxc\0"s, {"keepassxc", "keepassxc_work"}},
        {"an inherited desktop entry names someone else",
         "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.gnome.Terminal.desktop\0"
         "GIO_LAUNCHED_DESKTOP_FILE_PID=7\0"s,
         "1password\n", "/opt/1Password/1password\0--silent\0"s, {"1password"}},
        {"KeePass 2 under Mono", ""s, "cli\n", "/usr/bin/cli\0/usr/lib/keepass2/KeePass.exe\0"s,
         {"cli", "KeePass.exe"}},
        {"a Python script after the interpreter's options", ""s, "secrets\n",
         "/usr/bin/python3\0-s\0/usr/bin/secrets\0--new-window\0"s, {"secrets", "python3"}},
        {"a program's own arguments are not names", ""s, "vim\n", "/usr/bin/vim\0keepassxc\0"s, {"vim"}},
        {"nothing at all", ""s, "", ""s, {}},
    };
    for (const Case& c : cases) {
        const platform::RunningApplication application =
            platform::linuxApplicationIdentityFrom(42, c.environment, c.comm, c.commandLine, files);
        EXPECT_EQ(application.otherIdentities, c.identities) << c.what;
    }
}

TEST(HostApplicationIdentity, NamesCutShortByTheKernelComeFromTheCommandLine) {
    using std::string_literals::operator""s;
    struct Case {
        std::string comm;
        std::string commandLine;
        std::string name;
    };
    // The kernel keeps 15 bytes of a name, and "gtk3-widget-fac" is exactly that long, so it may
    // have been cut. It is replaced only if the base name of the first argument starts with it,
    // which python3 does not. "short" has 5 bytes and is left alone. The s suffix keeps the NUL
    // bytes inside the literals.
    const std::vector<Case> cases = {
        {"gtk3-widget-fac\n", "/usr/bin/gtk3-widget-factory\0--flag\0"s, "gtk3-widget-factory"},
        {"gtk3-widget-fac\n", "gtk3-widget-factory"s, "gtk3-widget-factory"},
        {"short\n", "/usr/bin/short-and-longer\0"s, "short"},
        {"gtk3-widget-fac\n", "/usr/bin/python3\0script\0"s, "gtk3-widget-fac"},
        {"gtk3-widget-fac\n", ""s, "gtk3-widget-fac"},
        {"gtk3-widget-fac\n", "gtk3-widget-fac\0"s, "gtk3-widget-fac"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::untruncatedCommandName(c.comm, c.commandLine), c.name) << c.commandLine;
    }
}

TEST(HostApplicationIdentity, AnApplicationKnownOnlyByItsRuntimeIsNamedAfterItsWindow) {
    using Names = std::vector<std::string>;
    const struct {
        const char* name;
        Names classes, titles;
        const char* shown;
    } cases[] = {
        {"python3", {"Tallybook"}, {"Tally"}, "Tallybook"},
        {"python3.11", {"", "Tallybook"}, {"Tally"}, "Tallybook"},
        {"java", {}, {"", "Ledger"}, "Ledger"},
        {"bash", {}, {}, "bash"},
        {"", {"XTerm"}, {}, "XTerm"},
        // A name of its own, from a desktop entry or its program, stays.
        {"Text Editor", {"Gnome-text-editor"}, {"Untitled"}, "Text Editor"},
        {"xterm", {"XTerm"}, {"bash"}, "xterm"},
        {"gtk4-demo", {"Gtk4-demo"}, {"Dialogs"}, "gtk4-demo"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(platform::windowedApplicationName(each.name, each.classes, each.titles), each.shown) << each.name;
    }
}

TEST(HostApplicationIdentity, ReadsRealProcesses) {
    TemporaryDirectory directory;
    const std::string desktopFile = directory.write("org.example.Launched.desktop", "[Desktop Entry]\nName=Launched App\n");
    // exec keeps the pid, so the shell can name its own pid for the process it becomes.
    ChildProcess child("/bin/sh",
                       {"-c", "export GIO_LAUNCHED_DESKTOP_FILE='" + desktopFile +
                                  "' GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec /bin/sleep 30"},
                       directory.path(), environmentWithout({"FLATPAK_ID"}));
    std::optional<platform::RunningApplication> application;
    // The variables appear only when the shell has become sleep, so the identity is read again
    // every 5 ms for about 2 seconds. Finding the process is not enough, since the shell is found
    // too, before it has a bundle identifier.
    for (int attempt = 0; attempt < 400; ++attempt) {
        application = platform::linuxApplicationIdentity(child.pid());
        if (application && application->bundleIdentifier) break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleIdentifier, "org.example.Launched");
    EXPECT_EQ(application->localizedName, "Launched App");

    // Both variables are removed so that a test run started from a desktop entry or a Flatpak does
    // not pass its own identity on to this child.
    ChildProcess plain("/bin/sleep", {"30"}, directory.path(), environmentWithout({"FLATPAK_ID", "GIO_LAUNCHED_DESKTOP_FILE"}));
    application = platform::linuxApplicationIdentity(plain.pid());
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleIdentifier, std::nullopt);
    EXPECT_EQ(application->localizedName, "sleep");

    EXPECT_EQ(platform::linuxApplicationIdentity(0), std::nullopt);
    EXPECT_EQ(platform::linuxApplicationIdentity(-1), std::nullopt);
    // Far above the largest pid that Linux can be set to hand out, so no process can have it by
    // chance.
    EXPECT_EQ(platform::linuxApplicationIdentity(0x3fffffff), std::nullopt) << "no such process";
}
