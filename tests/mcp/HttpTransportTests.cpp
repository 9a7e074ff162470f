#include "DemoProvider.h"

#include "mcp/HttpTransport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillonix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* token = "transport-test-token";

// The HTTP transport in this process, on the demo desktop, with bounds short
// enough that a test sees each one act without waiting long.
class HttpTransportBounds : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        limits_.stalledReadTimeout = 300ms;
        limits_.requestReadTimeout = 800ms;
        limits_.workerThreads = 2;
        limits_.maximumWaitingConnections = 1;
        std::promise<int> listening;
        std::future<int> port = listening.get_future();
        server_ = std::thread([this, &listening] {
            const int status = mcp::serveHttp(
                mcp::ServeHttp{"127.0.0.1", 0, "", std::chrono::seconds(300)}, token,
                [this](const std::string& method, const JSONObject& params) { return demo_.provider.handle(method, params); },
                [&listening](const std::string& url) { listening.set_value(std::stoi(url.substr(url.rfind(':') + 1))); },
                limits_, &stop_);
            if (status != 0) listening.set_value(-1);
        });
        port_ = port.get();
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        stop_ = true;
        server_.join();
    }

    int connectRaw() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // How long until the server closes `fd` (reading and dropping what it sends), up to `limit`.
    static std::chrono::milliseconds timeUntilClosed(int fd, std::chrono::milliseconds limit,
                                                     const std::function<void()>& meanwhile = nullptr) {
        const auto start = Clock::now();
        while (Clock::now() - start < limit) {
            if (meanwhile) meanwhile();
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) {
                char buffer[4096];
                if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
            }
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    bool serverAnswers() const {
        httplib::Client client("127.0.0.1", port_);
        const httplib::Result result = client.Post("/mcp", {{"Authorization", std::string("Bearer ") + token}},
                                                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
                                                   "application/json");
        if (!result || result->status != 200) return false;
        client.Delete("/mcp", {{"Authorization", std::string("Bearer ") + token},
                               {"Mcp-Session-Id", result->get_header_value("Mcp-Session-Id")}});
        return true;
    }

    quillonix::testing::DemoProvider demo_;
    mcp::HttpLimits limits_;
    std::atomic<bool> stop_{false};
    std::thread server_;
    int port_ = 0;
};

void sendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

TEST_F(HttpTransportBounds, StalledAndTricklingClientsAreDropped) {
    // Half a request, then silence: gone after the stalled-read bound.
    const int stalled = connectRaw();
    sendText(stalled, "POST /mcp HTTP/1.1\r\nHost: x\r\n");
    const auto stalledFor = timeUntilClosed(stalled, 5s);
    EXPECT_GE(stalledFor, 250ms);
    EXPECT_LT(stalledFor, 2s);
    ::close(stalled);

    // A byte every 50 ms never stalls, but the request has a deadline of its own.
    const int trickling = connectRaw();
    sendText(trickling, "POST /mcp HTTP/1.1\r\n");
    auto nextByte = Clock::now();
    const auto tricklingFor = timeUntilClosed(trickling, 5s, [&] {
        if (Clock::now() >= nextByte) {
            sendText(trickling, "X");
            nextByte = Clock::now() + 50ms;
        }
    });
    EXPECT_GE(tricklingFor, 700ms);
    EXPECT_LT(tricklingFor, 3s);
    ::close(trickling);

    EXPECT_TRUE(serverAnswers());
}

TEST_F(HttpTransportBounds, ConnectionsPastTheBoundAreClosedOnArrival) {
    // Two served, one waiting: the next is closed at once, long before any read bound.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectRaw());
        std::this_thread::sleep_for(100ms);  // each taken by a worker, or queued, before the next
    }
    const int extra = connectRaw();
    EXPECT_LT(timeUntilClosed(extra, 2s), 250ms);
    ::close(extra);
    for (int fd : held) ::close(fd);
    // Once they are gone, the server answers again.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(serverAnswers());
}

// A reply with a screenshot leaves as the message itself, in either format,
// whatever compression the client offers: Brotli at the library's setting
// took near a second for one screenshot, to save a quarter of its bytes.
TEST_F(HttpTransportBounds, ARepliesBytesAreTheMessageUncompressedInEitherFormat) {
    httplib::Client client("127.0.0.1", port_);
    client.set_decompress(false);
    httplib::Headers headers{{"Authorization", std::string("Bearer ") + token},
                             {"Accept-Encoding", "br, gzip, deflate"}};
    const httplib::Result opened = client.Post(
        "/mcp", headers, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
        "application/json");
    ASSERT_TRUE(opened && opened->status == 200);
    EXPECT_FALSE(opened->has_header("Content-Encoding"));
    headers.emplace("Mcp-Session-Id", opened->get_header_value("Mcp-Session-Id"));
    const std::string call =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"Notes"}}})";
    const auto screenshotOf = [](const std::string& message) {
        const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("result")) return std::string();
        const nlohmann::json& image = parsed["result"]["content"].back();
        return image.value("type", "") == "image" ? image.value("data", "") : std::string();
    };
    for (const char* accept : {"application/json", "text/event-stream"}) {
        httplib::Headers asking = headers;
        asking.emplace("Accept", accept);
        const httplib::Result reply = client.Post("/mcp", asking, call, "application/json");
        ASSERT_TRUE(reply && reply->status == 200) << accept;
        EXPECT_FALSE(reply->has_header("Content-Encoding")) << accept;
        EXPECT_EQ(reply->get_header_value("Content-Type"), accept);
        std::string message = reply->body;
        if (std::string(accept) == "text/event-stream") {
            const std::string field = "event: message\ndata: ";
            ASSERT_EQ(message.rfind(field, 0), 0u);
            ASSERT_GE(message.size(), field.size() + 2);
            EXPECT_EQ(message.substr(message.size() - 2), "\n\n");
            message = message.substr(field.size(), message.size() - field.size() - 2);
        }
        // A PNG's signature, in Base64.
        EXPECT_EQ(screenshotOf(message).rfind("iVBORw0KGgo", 0), 0u) << accept << ": " << message.substr(0, 200);
    }
}

} // namespace
