#include "mcp/StdioTransport.h"

#include "mcp/JsonRpcMessages.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <variant>

namespace quillonix::mcp {
namespace {

bool writeAll(int fd, const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // A pipe may take only part of the data, so the loop goes on from the offset reached.
        const ssize_t written = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

// `output` is the session's one buffer for what it writes: a line with a
// screenshot is over a megabyte, and fresh memory for every one costs a page
// fault per page.
bool answer(int outputFd, McpServer& server, const FramedLine& line, std::size_t maximumLineBytes,
            std::string& output) {
    std::optional<nlohmann::json> response;
    if (const std::string* text = std::get_if<std::string>(&line)) {
        response = server.handleLine(*text);
    } else {
        response = McpServer::oversizedLineResponse(maximumLineBytes);
    }
    if (!response) return true;
    output.clear();
    appendMessage(*response, output);
    output += '\n';
    return writeAll(outputFd, output);
}

} // namespace

int serveStdio(int inputFd, int outputFd, McpServer& server, std::size_t maximumLineBytes) {
    BoundedLineFramer framer(maximumLineBytes);
    std::string chunk(std::size_t{64} * 1024, '\0');
    std::string output;
    for (;;) {
        const ssize_t count = ::read(inputFd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (const FramedLine& line : framer.feed(std::string_view(chunk.data(), static_cast<std::size_t>(count)))) {
            if (!answer(outputFd, server, line, maximumLineBytes, output)) return 1;
        }
    }
    if (std::optional<FramedLine> last = framer.finish()) {
        if (!answer(outputFd, server, *last, maximumLineBytes, output)) return 1;
    }
    return 0;
}

} // namespace quillonix::mcp
