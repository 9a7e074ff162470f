#include "mcp/HttpTransport.h"

#include "host/RequestHandler.h"
#include "mcp/HttpConnectionStream.h"
#include "mcp/HttpRequestRules.h"
#include "mcp/HttpSessionGate.h"
#include "mcp/HttpWorkerPool.h"
#include "mcp/JsonRpcMessages.h"
#include "mcp/McpServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillonix::mcp {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int serverErrorCode = -32000;

// Set by a handler that answered before reading the request's body: the
// unread bytes would be taken for the next request, so the connection ends
// after the reply.
thread_local bool closeAfterReply = false;

std::string newSessionId() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bytes) {
        id += digits[byte >> 4];
        id += digits[byte & 15];
    }
    return id;
}

// The body is handed to the library whole rather than through set_content,
// which copies it, and goes out as it is: the library would compress a reply
// for any client that offers gzip or br, which for one with a screenshot
// saves a quarter of its bytes (Base64 of a PNG) at the cost of 4 ms for
// 150 KB with gzip, and near a second for 1.1 MB with Brotli at the
// library's setting, to cross what is usually the loopback.
void setBody(httplib::Response& response, std::string body, const char* contentType) {
    if (body.empty()) {
        response.set_content(std::string(), contentType);
        return;
    }
    auto bytes = std::make_shared<const std::string>(std::move(body));
    response.set_content_provider(bytes->size(), contentType,
                                  [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return sink.write(bytes->data() + offset, length);
                                  });
}

void answerError(httplib::Response& response, int status, const json& id, const std::string& message) {
    response.status = status;
    setBody(response, serializeMessage(errorResponse(id, serverErrorCode, message)), "application/json");
}

// cpp-httplib's server with its connection loop replaced: the same parser and
// router, over a stream that keeps the server's limits.
class BoundedHttpServer final : public httplib::Server {
public:
    explicit BoundedHttpServer(const HttpLimits& limits) : limits_(limits) {
        new_task_queue = [this] { return new HttpWorkerPool(limits_.workerThreads, limits_.maximumWaitingConnections); };
        set_keep_alive_timeout(static_cast<time_t>(limits_.keepAliveTimeout.count()));
        set_keep_alive_max_count(limits_.maximumRequestsPerConnection);
        set_payload_max_length(limits_.maximumBodyBytes);
        set_tcp_nodelay(true);
    }

private:
    bool process_and_close_socket(int fd) override {
        if (!HttpWorkerPool::currentTaskRefused()) {
            // The head and the body of a reply go out as separate writes;
            // Nagle's wait for an acknowledgement would add 40 ms to each.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            HttpConnectionStream stream(fd, limits_);
            const auto serving = [this] { return svr_sock_ != INVALID_SOCKET; };
            for (std::size_t left = limits_.maximumRequestsPerConnection; left > 0; --left) {
                if (!stream.awaitRequest(serving)) break;
                bool closed = false;
                closeAfterReply = false;
                const bool served = process_request(stream, left == 1 || !serving(), closed, nullptr);
                if (!stream.flush() || !served || closed || closeAfterReply || stream.readFailed()) break;
            }
            lingerBeforeClosing(fd);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return true;
    }

    // Closing a socket with unread bytes resets the connection, and the
    // client loses the reply that said why (a 413 for a body still being
    // sent). So the reply is finished first, and what the client still sends
    // is read and dropped until it closes, for a second at most.
    static void lingerBeforeClosing(int fd) {
        ::shutdown(fd, SHUT_WR);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        char sink[16 * 1024];
        std::size_t dropped = 0;
        while (dropped < std::size_t{16} * 1024 * 1024) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t count = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (count <= 0) break;
            dropped += static_cast<std::size_t>(count);
        }
    }

    HttpLimits limits_;
};

// The session open on the server, if any, and the MCP state of it.
class SessionTable {
public:
    explicit SessionTable(std::chrono::seconds idleTimeout) : gate_(idleTimeout) {}

    std::shared_ptr<McpServer> open(const std::string& id, const ProviderMethodRunner& runProvider) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!gate_.open(id, Clock::now())) return nullptr;
        server_ = std::make_shared<McpServer>(runProvider);
        return server_;
    }
    std::shared_ptr<McpServer> use(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gate_.use(id, Clock::now()) != HttpSessionGate::Lookup::current) return nullptr;
        return server_;
    }
    void requestEnded(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_.requestEnded(id, Clock::now());
    }
    bool close(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!gate_.close(id, Clock::now())) return false;
        server_.reset();
        return true;
    }
    std::chrono::seconds idleTimeout() const { return gate_.idleTimeout(); }

private:
    std::mutex mutex_;
    HttpSessionGate gate_;
    std::shared_ptr<McpServer> server_;
};

class McpHttpEndpoint {
public:
    McpHttpEndpoint(const ServeHttp& options, std::string token, ProviderMethodRunner runProvider,
                    const HttpLimits& limits)
        : options_(options), token_(std::move(token)), limits_(limits), sessions_(options.sessionIdleTimeout),
          runProvider_(std::move(runProvider)) {}

    void install(httplib::Server& server) {
        server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) { return screen(request, response); });
        server.Post(mcpHttpPath, [this](const httplib::Request& request, httplib::Response& response) {
            post(request, response);
        });
        server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            answerError(response, 500, nullptr, "Internal error");
        });
    }

    void setPort(int port) { port_ = port; }

private:
    using HandlerResponse = httplib::Server::HandlerResponse;

    // Before the body is read: where, from which page and by whom.
    HandlerResponse screen(const httplib::Request& request, httplib::Response& response) {
        using Handled = HandlerResponse;
        const HandlerResponse verdict = admit(request, response);
        if (verdict == Handled::Handled && (request.get_header_value<uint64_t>("Content-Length") > 0 ||
                                            request.has_header("Transfer-Encoding"))) {
            response.set_header("Connection", "close");
            closeAfterReply = true;
        }
        return verdict;
    }

    HandlerResponse admit(const httplib::Request& request, httplib::Response& response) {
        using Handled = HandlerResponse;
        if (request.path != mcpHttpPath) {
            answerError(response, 404, nullptr, "Not Found: MCP is served at " + std::string(mcpHttpPath));
            return Handled::Handled;
        }
        if (request.has_header("Origin") &&
            !isOwnOrigin(request.get_header_value("Origin"), {options_.host, port_, request.local_addr})) {
            answerError(response, 403, nullptr, "Forbidden: requests from a page of another origin are refused");
            return Handled::Handled;
        }
        const std::string authorization = request.get_header_value("Authorization");
        const std::optional<std::string_view> presented = bearerToken(authorization);
        if (request.get_header_value_count("Authorization") != 1 || !presented || !tokensMatch(token_, *presented)) {
            response.set_header("WWW-Authenticate", "Bearer");
            answerError(response, 401, nullptr, "Unauthorized: a bearer token is required");
            return Handled::Handled;
        }
        if (request.has_header("MCP-Protocol-Version")) {
            const std::string version = request.get_header_value("MCP-Protocol-Version");
            if (std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), version) ==
                supportedProtocolVersions.end()) {
                answerError(response, 400, nullptr, "Bad Request: unsupported MCP-Protocol-Version " + version);
                return Handled::Handled;
            }
        }
        // Refused before a byte of it is read: the library would read the
        // whole declared length only to drop it.
        if (request.get_header_value<uint64_t>("Content-Length") > limits_.maximumBodyBytes) {
            answerError(response, 413,
                        nullptr, "Payload Too Large: a message may be at most " +
                                     std::to_string(limits_.maximumBodyBytes) + " bytes");
            return Handled::Handled;
        }
        if (request.method == "POST") return Handled::Unhandled;
        if (request.method == "DELETE") {
            remove(request, response);
            return Handled::Handled;
        }
        // Nothing is ever sent unasked, so there is no stream to open.
        response.set_header("Allow", "POST, DELETE");
        answerError(response, 405, nullptr, "Method Not Allowed: use POST for messages and DELETE to end a session");
        return Handled::Handled;
    }

    void remove(const httplib::Request& request, httplib::Response& response) {
        if (!request.has_header("Mcp-Session-Id")) {
            answerError(response, 400, nullptr, "Bad Request: Mcp-Session-Id header is required");
        } else if (sessions_.close(request.get_header_value("Mcp-Session-Id"))) {
            response.status = 200;
        } else {
            answerError(response, 404, nullptr, "Not Found: no such session");
        }
    }

    void post(const httplib::Request& request, httplib::Response& response) {
        const std::string contentType = request.get_header_value("Content-Type");
        if (contentType.rfind("application/json", 0) != 0) {
            answerError(response, 415, nullptr, "Unsupported Media Type: messages are application/json");
            return;
        }
        const std::optional<ReplyFormat> format = chooseReplyFormat(request.get_header_value("Accept"));
        if (!format) {
            answerError(response, 406, nullptr, "Not Acceptable: replies are application/json or text/event-stream");
            return;
        }
        // Only a message without a session is read twice, to see that it
        // is an initialize; a session's messages go straight to its server.
        std::string sessionId = request.get_header_value("Mcp-Session-Id");
        std::shared_ptr<McpServer> server;
        if (sessionId.empty()) {
            const IncomingMessage message = classifyMessage(request.body);
            const auto* asked = std::get_if<IncomingRequest>(&message);
            const json id = asked ? asked->id : json(nullptr);
            if (!asked || asked->method != "initialize") {
                answerError(response, 400, id, "Bad Request: Mcp-Session-Id header is required; start with initialize");
                return;
            }
            sessionId = newSessionId();
            server = sessions_.open(sessionId, runProvider_);
            if (!server) {
                answerError(response, 409, id,
                            "Conflict: another client's session is open on this desktop; it ends when that client "
                            "ends it, or after " + std::to_string(sessions_.idleTimeout().count()) +
                                " s without requests");
                return;
            }
            response.set_header("Mcp-Session-Id", sessionId);
        } else {
            server = sessions_.use(sessionId);
            if (!server) {
                answerError(response, 404, nullptr, "Not Found: the session has ended; initialize a new one");
                return;
            }
        }

        std::optional<json> reply;
        try {
            // One message at a time, whichever connection brings it, as on
            // standard input: the provider serves one call at a time.
            std::lock_guard<std::mutex> serving(serveMutex_);
            reply = server->handleLine(request.body);
        } catch (...) {
            sessions_.requestEnded(sessionId);
            throw;
        }
        sessions_.requestEnded(sessionId);
        if (!reply) {
            response.status = 202;
            return;
        }
        // An error without an id answers no request: the message itself was unusable.
        const auto error = reply->find("error");
        const auto id = reply->find("id");
        response.status = error != reply->end() && (id == reply->end() || id->is_null()) ? 400 : 200;
        response.set_header("Cache-Control", "no-store");
        // The event's framing is written around the message in one buffer,
        // not joined to it afterwards.
        const bool eventStream = *format == ReplyFormat::eventStream;
        std::string body = eventStream ? "event: message\ndata: " : "";
        appendMessage(*reply, body);
        if (eventStream) body += "\n\n";
        setBody(response, std::move(body), eventStream ? "text/event-stream" : "application/json");
    }

    ServeHttp options_;
    std::string token_;
    HttpLimits limits_;
    int port_ = 0;
    SessionTable sessions_;
    std::mutex serveMutex_;
    ProviderMethodRunner runProvider_;
};

std::string urlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

} // namespace

int serveHttp(const ServeHttp& options, const std::string& token, ProviderMethodRunner runProvider,
              const std::function<void(const std::string&)>& announce, const HttpLimits& limits,
              const std::atomic<bool>* stopRequested) {
    BoundedHttpServer server(limits);
    McpHttpEndpoint endpoint(options, token, std::move(runProvider), limits);
    endpoint.install(server);
    const int port = options.port == 0 ? server.bind_to_any_port(options.host)
                                       : (server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (port <= 0) return 1;
    endpoint.setPort(port);
    announce("http://" + urlHost(options.host) + ":" + std::to_string(port) + mcpHttpPath);

    std::atomic<bool> listening{true};
    std::thread stopper([&] {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGHUP);
        const timespec slice{0, 100'000'000};
        while (listening && !(stopRequested && *stopRequested)) {
            if (::sigtimedwait(&stopSignals, nullptr, &slice) > 0) break;
        }
        server.stop();
    });
    const bool served = server.listen_after_bind();
    listening = false;
    stopper.join();
    return served ? 0 : 1;
}

} // namespace quillonix::mcp
