#include "host/AgentRuntime.h"
#include "host/CommandLine.h"
#include "host/TerminationSignals.h"
#include "onboarding/gtk/GtkPermissionOnboarding.h"
#include "permissions/PermissionStatusModes.h"
#include "platform/MainRunLoop.h"
#include "platform/PlatformSelection.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using namespace quillonix;

void writeLine(std::FILE* stream, const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The desktop every mode but the refusals works on; ends the process with the
// usage status when the chosen desktop file cannot be used.
platform::PlatformSelection selectPlatformOrExit() {
    auto selection = platform::selectPlatformFromEnvironment();
    if (const std::string* failure = std::get_if<std::string>(&selection)) {
        writeLine(stderr, *failure);
        std::exit(usageExitStatus);
    }
    return std::move(std::get<platform::PlatformSelection>(selection));
}

int printPermissionStatus() {
    platform::PlatformSelection selected = selectPlatformOrExit();
    return runPermissionStatusMode(*selected.platform);
}

int writePermissionStatusFile(const WritePermissionStatus& mode) {
    platform::PlatformSelection selected = selectPlatformOrExit();
    return writePermissionStatus(*selected.platform, mode.path);
}

[[noreturn]] void runOnboarding(const RunPermissionOnboarding& onboarding) {
    platform::PlatformSelection selected = selectPlatformOrExit();
    writeLine(stderr, selected.announcement);
    const int status = runPermissionCheck(onboarding.initialPermission, *selected.platform);
    std::fflush(stdout);
    std::fflush(stderr);
    // A status check may still be settling on its worker; it has nothing left
    // to tell anyone, so do not wait for it.
    std::_Exit(status);
}

[[noreturn]] void runAgent(const RunAgent& agent) {
    // Before any thread exists, so that only the watcher below takes them.
    TerminationSignals::block();
    // A client that goes away while we write to it must only fail that write.
    std::signal(SIGPIPE, SIG_IGN);
    // Large buffers (a long request line) are mapped on their own and given
    // back when freed, instead of raising glibc's threshold and staying in
    // the heap after one large line.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Before any thread exists: the capture reads it to choose its engine.
    ::setenv("QUILLONIX_COMPUTER_USE_SCK_SCREENSHOTS", "1", 1);

    platform::PlatformSelection selected = selectPlatformOrExit();
    writeLine(stderr, selected.announcement);

    platform::MainRunLoop application;
    AgentRuntime runtime(application, *selected.platform, agent.socketPath, agent.token);
    TerminationSignals::watch([&application](int) { application.postToMain([&application] { application.terminate(); }); });
    const int status = application.run(runtime);
    std::fflush(stdout);
    std::fflush(stderr);
    // Connection threads end with the process, as they would with any
    // application object; leave without running destructors under their feet.
    std::_Exit(status != 0 ? status : runtime.exitStatus());
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const RunMode mode = parseCommandLine(arguments);
    return std::visit(
        [&arguments](const auto& chosen) -> int {
            using Mode = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Mode, RefuseLaunch>) {
                writeLine(stderr, launchRefusalMessage);
                return launchRefusalExitStatus;
            } else if constexpr (std::is_same_v<Mode, UsageFailure>) {
                writeLine(stderr, chosen.message);
                return usageExitStatus;
            } else if constexpr (std::is_same_v<Mode, RunAgent>) {
                runAgent(chosen);
            } else if constexpr (std::is_same_v<Mode, RunPermissionOnboarding>) {
                runOnboarding(chosen);
            } else if constexpr (std::is_same_v<Mode, PrintPermissionStatus>) {
                return printPermissionStatus();
            } else {
                static_assert(std::is_same_v<Mode, WritePermissionStatus>);
                return writePermissionStatusFile(chosen);
            }
        },
        mode);
}
