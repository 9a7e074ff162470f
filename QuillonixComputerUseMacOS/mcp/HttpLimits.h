#pragma once

#include <chrono>
#include <cstddef>

#include "mcp/BoundedLineFramer.h"

namespace quillonix::mcp {

// What one HTTP client may cost the server. A client past any of them is
// answered with an error where HTTP has one, or its connection is closed.
struct HttpLimits {
    // Request line and header fields together.
    std::size_t maximumHeadBytes = std::size_t{64} * 1024;
    // As a line on standard input.
    std::size_t maximumBodyBytes = BoundedLineFramer::defaultMaximumLineBytes;
    // No byte of a request for this long: the client is gone or stalling.
    std::chrono::milliseconds stalledReadTimeout{10'000};
    // A request, from its first byte to its last, however steadily it trickles.
    std::chrono::milliseconds requestReadTimeout{30'000};
    // A reply the client takes no byte of for this long is abandoned.
    std::chrono::milliseconds stalledWriteTimeout{10'000};
    // An open connection between requests.
    std::chrono::seconds keepAliveTimeout{10};
    std::size_t maximumRequestsPerConnection = 10'000;
    // Connections served at once, and waiting for a worker; any beyond are
    // closed on arrival.
    std::size_t workerThreads = 8;
    std::size_t maximumWaitingConnections = 8;
};

} // namespace quillonix::mcp
