#include "host/CommandLine.h"
#include "host/TerminationSignals.h"
#include "mcp/DesktopAwareRunner.h"
#include "mcp/HttpOptions.h"
#include "mcp/HttpTransport.h"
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
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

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

// Over HTTP nothing is printed to standard output at all, and standard input
// is not read: both become what they are for the stdio mode's children.
void quietStandardStreams() {
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Blocked before any thread starts, so that every thread inherits the mask
// and the HTTP server alone takes these signals, to end in order.
void blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const mcp::McpRunMode mode = mcp::parseMcpCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* failure = std::get_if<mcp::McpUsageFailure>(&mode)) {
        writeError(failure->message);
        return usageExitStatus;
    }
    const mcp::ServeHttp* http = std::get_if<mcp::ServeHttp>(&mode);
    std::string token;
    if (http) {
        auto read = mcp::readHttpTokenFile(http->tokenFile);
        if (const auto* failure = std::get_if<mcp::McpUsageFailure>(&read)) {
            writeError(failure->message);
            return usageExitStatus;
        }
        token = std::move(std::get<std::string>(read));
        blockStopSignals();
        quietStandardStreams();
    }
    // A client that closes our output must only end the session, through a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    // As in agent mode, and before any thread exists: the capture reads it to choose its engine.
    ::setenv(screenCaptureEngineSwitch, "1", 1);

    const ProtocolChannel channel = http ? ProtocolChannel{} : takeProtocolChannel();
    if (!http && (channel.input < 0 || channel.output < 0)) {
        writeError("quillonix-computer-use-mcp: standard input and output must be open");
        return EXIT_FAILURE;
    }

    // Taken by a thread of their own (below), so blocked before any thread exists.
    TerminationSignals::block();

    auto selection = platform::selectPlatformFromEnvironment();
    if (const std::string* failure = std::get_if<std::string>(&selection)) {
        writeError(*failure);
        return usageExitStatus;
    }
    platform::PlatformSelection& selected = std::get<platform::PlatformSelection>(selection);
    writeError(selected.announcement);

    // The client is answered that the desktop is gone until it closes our input.
    // Over HTTP no client ends the server, and a server without a desktop is
    // of no use to the next: it stops, as on a stop signal, and ends with 1.
    platform::DesktopConnectionLoss::setHandler([http](const std::string& description) {
        writeError("quillonix-computer-use-mcp lost its desktop: " + description);
        if (http) ::kill(::getpid(), SIGTERM);
    });

    Provider provider(*selected.platform);
    // SIGTERM, SIGINT and SIGHUP end the server as the end of its input does:
    // keys and buttons held go up and the desktop's settings are put back
    // (the X server would keep a held key pressed after we are gone).
    TerminationSignals::watch([&selected](int) {
        selected.platform->leaveSettingsAsFound();
        std::fflush(stderr);
        std::_Exit(platform::DesktopConnectionLoss::happened() ? EXIT_FAILURE : EXIT_SUCCESS);
    });
    mcp::McpServer server(mcp::desktopAwareRunner(provider));
    const int status = http ? mcp::serveHttp(*http, token, mcp::desktopAwareRunner(provider),
                                             [](const std::string& url) {
                                                 writeError("quillonix-computer-use-mcp: serving MCP at " + url);
                                             })
                            : mcp::serveStdio(channel.input, channel.output, server);
    if (status != 0) {
        writeError(http ? "quillonix-computer-use-mcp: cannot listen on " + http->host + ":" + std::to_string(http->port)
                        : "quillonix-computer-use-mcp: standard output was closed");
    }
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
