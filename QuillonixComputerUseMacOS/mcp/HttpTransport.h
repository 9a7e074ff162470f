#pragma once

#include "mcp/HttpLimits.h"
#include "mcp/HttpOptions.h"
#include "mcp/ToolCall.h"

#include <atomic>
#include <functional>
#include <string>

namespace quillonix::mcp {

inline constexpr const char* mcpHttpPath = "/mcp";

// Serves MCP's Streamable HTTP transport at `mcpHttpPath` on the address of
// `options`, with the same methods and tools as standard input and output:
// POST carries one message (answered as JSON, or as an event stream when the
// client takes only that), DELETE ends the session, GET is answered 405 (the
// server sends nothing unasked). Every request needs `token` as a bearer
// token and, when it names an Origin, this server's own; one session is open
// at a time. `announce` is handed the address once it listens. Runs until
// SIGTERM, SIGINT or SIGHUP, which the caller must have blocked in every
// thread, or until `stopRequested` (when given) turns true; answers 0 then,
// 1 when it could not listen.
int serveHttp(const ServeHttp& options, const std::string& token, ProviderMethodRunner runProvider,
              const std::function<void(const std::string&)>& announce, const HttpLimits& limits = {},
              const std::atomic<bool>* stopRequested = nullptr);

} // namespace quillonix::mcp
