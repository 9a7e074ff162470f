// quillonix-clipboard-keeper --display NAME --take-over WINDOW
//
// Started by the agent (or the MCP server) as soon as a paste has put the
// user's clipboard back, with the clipboard's targets on standard input and
// a pipe on standard output. It detaches, takes the clipboard over from the
// agent's window (only while that window still owns it), writes "kept" or
// "not kept" on the pipe, and then serves the clipboard until another client
// takes it or the X server goes away; then it ends.
#include "platform/linux/x11/X11ClipboardKeeper.h"
#include "platform/linux/x11/X11ClipboardOwner.h"
#include "platform/linux/x11/X11Connection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillonix::platform::linux_desktop;

// The largest clipboard we take: the agent itself reads no more than this.
constexpr std::size_t largestInput = std::size_t{1} << 30;

std::optional<std::vector<std::uint8_t>> readStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(count) > largestInput) return std::nullopt;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

void report(const char* line) {
    const std::string text = std::string(line) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Nothing of the agent's standard streams stays open in a process that may
// outlive it by hours: a reader of the agent's output would wait for ever.
void detachStandardStreams() {
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) return;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(nothing, fd);
    ::close(nothing);
}

int usage() {
    std::fputs("usage: quillonix-clipboard-keeper --display NAME --take-over WINDOW (targets on standard input)\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.size() != 4 || arguments[0] != "--display" || arguments[2] != "--take-over") return usage();
    char* end = nullptr;
    errno = 0;
    const unsigned long window = std::strtoul(arguments[3].c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || window == 0) return usage();

    const auto input = readStandardInput();
    const auto targets = input ? clipboardkeeper::decode(*input) : std::nullopt;
    if (!targets) {
        report("not kept");
        std::fputs("quillonix-clipboard-keeper: standard input holds no clipboard\n", stderr);
        return 2;
    }

    // The lasting process is a grandchild of the agent, so that the agent
    // has no child left to reap and the keeper belongs to no session of it.
    const pid_t child = ::fork();
    if (child < 0) {
        report("not kept");
        return 1;
    }
    if (child > 0) return 0;
    ::setsid();
    [[maybe_unused]] const int moved = ::chdir("/");

    auto connection = X11Connection::open(arguments[1]);
    if (!connection) {
        report("not kept");
        return 1;
    }
    X11ClipboardOwner owner(std::move(connection));
    const bool kept = owner.takeOver(window, *targets);
    report(kept ? "kept" : "not kept");
    detachStandardStreams();
    if (kept) owner.waitWhileOwning();
    // Nothing is left to tidy: the server drops our window with the
    // connection. On a server that has gone, Xlib's own locks would hold
    // any further call (the owner's window in its destructor) for ever.
    std::_Exit(owner.serverGone() ? EXIT_FAILURE : EXIT_SUCCESS);
}
