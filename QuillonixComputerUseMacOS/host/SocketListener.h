#pragma once

#include "QuillonixComputerUseMacOSCore/AgentSessionOwnership.h"
#include "host/PeerTrust.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillonix {

class Provider;
struct Request;
namespace platform { class Platform; }

// The agent's transport: a Unix-domain stream socket that accepts any number
// of connections, serves each on its own thread as newline-delimited JSON, and
// keeps the one session's bookkeeping.
class SocketListener : public std::enable_shared_from_this<SocketListener> {
public:
    struct Callbacks {
        std::function<void()> onSessionClaimed;
        std::function<void()> onSessionClosed;
        // Must only post work to the main thread.
        std::function<void()> requestTermination;
    };

    static constexpr int listenBacklog = 8;
    static constexpr std::size_t maximumSocketPathBytes = 103;
    static constexpr std::size_t readChunkBytes = 64 * 1024;

    static std::shared_ptr<SocketListener> create(std::string socketPath, std::optional<std::string> token,
                                                  std::unique_ptr<Provider> provider, platform::Platform& platform,
                                                  Callbacks callbacks);
    ~SocketListener();

    // Main thread. Throws ProviderError.
    void bind();
    // Runs acceptLoop on a detached thread that holds only a weak reference.
    void start();
    void acceptLoop();
    void handleConnection(int fd, core::AgentSessionConnectionID connectionID);
    static bool writeAll(std::string_view data, int fd);

    // Main thread, at termination: ends the accept loop and closes the socket.
    void stop();
    // Main thread, at termination: waits until no connection is handling a
    // request or has unread input, so that replies already owed (a "terminate",
    // a last request before the owner half-closed) reach their clients before
    // the process exits. False when the time ran out first.
    bool waitForQuiescentConnections(std::chrono::milliseconds timeout);

    const std::string& socketPath() const { return socketPath_; }
    int socketFd() const { return socketFd_.load(); }
    bool isStopped() const { return isStopped_.load(); }
    core::AgentSessionOwnership sessionOwnership() const;

    struct PrivateTag {};
    SocketListener(PrivateTag, std::string socketPath, std::optional<std::string> token,
                   std::unique_ptr<Provider> provider, platform::Platform& platform, Callbacks callbacks);

private:
    struct ConnectionActivity;
    class Connection;

    std::shared_ptr<ConnectionActivity> trackConnection(std::uint64_t rawID, int fd);
    void forgetConnection(std::uint64_t rawID);
    // False when the connection must end.
    bool serveLine(Connection& connection, const std::string& line);
    void endConnection(Connection& connection);

    std::string socketPath_;
    std::optional<std::string> token_;
    Callbacks callbacks_;
    std::unique_ptr<Provider> provider_;
    std::mutex providerLock_;
    mutable std::mutex sessionLock_;
    core::AgentSessionOwnership sessionOwnership_;
    std::uint64_t lastConnectionID_ = 0;
    std::atomic<int> socketFd_{-1};
    std::atomic<bool> isStopped_{false};
    PeerTrust peerTrust_;

    std::mutex connectionsLock_;
    std::unordered_map<std::uint64_t, std::shared_ptr<ConnectionActivity>> connections_;
};

} // namespace quillonix
