#pragma once

#include "mcp/BoundedLineFramer.h"
#include "mcp/McpServer.h"

#include <cstddef>

namespace quillonix::mcp {

// Serves one MCP session: reads newline-delimited messages from `inputFd` and
// writes one line per response to `outputFd`, one message at a time, until
// end of input. Answers 0 at end of input and 1 when the output can no longer
// be written.
int serveStdio(int inputFd, int outputFd, McpServer& server,
               std::size_t maximumLineBytes = BoundedLineFramer::defaultMaximumLineBytes);

} // namespace quillonix::mcp
