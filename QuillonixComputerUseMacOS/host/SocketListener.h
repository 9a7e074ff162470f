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
#include <utility>
#include <sys/types.h>

namespace quillonix {

class Provider;
struct Request;

// What strangers may hold: anyone of our user can connect, and everything
// a connection holds before it authenticates is held for someone who may
// not know the token.
struct SocketListenerLimits {
    // Open connections. When all are taken, the oldest that has not
    // authenticated is closed for a new one; when all have authenticated,
    // the new one is closed as soon as it is accepted.
    std::size_t maximumConnections = 64;
    // Bytes of unfinished lines held for connections that have not
    // authenticated, all together; the connection whose line would pass
    // it is closed. The owner's connections are not counted.
    std::size_t unauthenticatedPartialLineBytes = std::size_t{64} * 1024 * 1024;
    // A line that has begun and receives nothing for this long closes its
    // connection, the owner's too: a line is written in one go.
    std::chrono::milliseconds stalledLineTimeout{30'000};
    // A connection that has not authenticated and sends nothing for this
    // long is closed. An authenticated connection between lines is never
    // closed for being idle.
    std::chrono::milliseconds unauthenticatedIdleTimeout{10'000};
};

// The agent's transport: a Unix-domain stream socket that accepts connections
// up to a limit, serves each on its own thread as newline-delimited JSON, and
// keeps the one session's bookkeeping.
class SocketListener : public std::enable_shared_from_this<SocketListener> {
public:
    struct Callbacks {
        std::function<void()> onSessionClaimed;
        std::function<void()> onSessionClosed;
        // Must only post work to the main thread.
        std::function<void()> requestTermination;
    };

    using Limits = SocketListenerLimits;

    static constexpr int listenBacklog = 8;
    static constexpr std::size_t maximumSocketPathBytes = 103;
    static constexpr std::size_t readChunkBytes = 64 * 1024;

    static std::shared_ptr<SocketListener> create(std::string socketPath, std::optional<std::string> token,
                                                  std::unique_ptr<Provider> provider, Callbacks callbacks,
                                                  Limits limits = Limits{});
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
    // Removes the socket file this listener bound, unless something else has
    // taken its path since.
    void removeSocketFile();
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
                   std::unique_ptr<Provider> provider, Callbacks callbacks, Limits limits);

private:
    struct ConnectionActivity;
    class Connection;

    std::shared_ptr<ConnectionActivity> trackConnection(std::uint64_t rawID, int fd);
    void forgetConnection(std::uint64_t rawID);
    // False when the connection must end.
    bool serveLine(Connection& connection, const std::string& line);
    bool authenticate(Connection& connection);
    // Counts the connection's unfinished line against the strangers' budget;
    // false when it does not fit.
    bool chargePendingLine(Connection& connection, std::size_t pendingBytes);
    // How long the connection may wait for input; nothing for no bound.
    std::optional<std::chrono::steady_clock::time_point> inputDeadline(
        const Connection& connection, std::size_t pendingBytes, std::chrono::steady_clock::time_point lastInput) const;
    void endConnection(Connection& connection);
    bool admitsAnotherConnection();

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
    std::optional<std::pair<dev_t, ino_t>> boundSocketFile_;  // main thread only
    Limits limits_;
    PeerTrust peerTrust_;

    std::mutex connectionsLock_;
    std::unordered_map<std::uint64_t, std::shared_ptr<ConnectionActivity>> connections_;
    enum class Fullness { room, evicting, refusing };
    Fullness fullness_ = Fullness::room;  // guarded by connectionsLock_

    std::mutex pendingLineLock_;
    std::size_t unauthenticatedPendingBytes_ = 0;  // guarded by pendingLineLock_
};

} // namespace quillonix
