#include "host/CommandLine.h"
#include "mcp/DesktopAwareRunner.h"
#include "mcp/McpServer.h"
#include "mcp/StdioTransport.h"
#include "platform/DesktopConnectionLoss.h"
#include "platform/Pasteboard.h"
#include "platform/PlatformSelection.h"
#include "provider/Provider.h"
#include "windows/WindowScreenshot.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <variant>

namespace {

using namespace quillonix;

void writeError(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

struct ProtocolChannel {
    int input = -1;
    int output = -1;
};

// Standard output belongs to the protocol alone, yet a library may print to it
// and a child process (a URL opener, ps) inherits it, and a child that reads
// standard input would eat messages. So the protocol keeps private copies of
// both descriptors, closed on exec, and descriptors 0 and 1 become /dev/null
// and standard error.
ProtocolChannel takeProtocolChannel() {
    ProtocolChannel channel{::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3), ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)};
    if (channel.input < 0 || channel.output < 0) return channel;
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return channel;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        writeError("usage: quillonix-computer-use-mcp (no arguments: it speaks MCP on standard input and output)");
        return usageExitStatus;
    }
    // A client that closes our output must only end the session, through a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    // As in agent mode, and before any thread exists: the capture reads it to choose its engine.
    ::setenv(screenCaptureEngineSwitch, "1", 1);

    const ProtocolChannel channel = takeProtocolChannel();
    if (channel.input < 0 || channel.output < 0) {
        writeError("quillonix-computer-use-mcp: standard input and output must be open");
        return EXIT_FAILURE;
    }

    auto selection = platform::selectPlatformFromEnvironment();
    if (const std::string* failure = std::get_if<std::string>(&selection)) {
        writeError(*failure);
        return usageExitStatus;
    }
    platform::PlatformSelection& selected = std::get<platform::PlatformSelection>(selection);
    writeError(selected.announcement);

    // The client is answered that the desktop is gone until it closes our input.
    platform::DesktopConnectionLoss::setHandler([](const std::string& description) {
        writeError("quillonix-computer-use-mcp lost its desktop: " + description);
    });

    Provider provider(*selected.platform);
    mcp::McpServer server(mcp::desktopAwareRunner(provider));
    const int status = mcp::serveStdio(channel.input, channel.output, server);
    if (status != 0) writeError("quillonix-computer-use-mcp: standard output was closed");
    // A paste hands the user's clipboard on as it puts it back; this is for
    // whatever could not be handed on then.
    selected.platform->pasteboard().keepContentsAfterExit();
    selected.platform->leaveSettingsAsFound();
    std::fflush(stderr);
    // As the agent does: on a display server that has gone away, the
    // platform's destructors wait for Xlib locks that threads stuck on the
    // dead connection never give back, and the process would never end.
    std::_Exit(platform::DesktopConnectionLoss::happened() ? EXIT_FAILURE : status);
}
