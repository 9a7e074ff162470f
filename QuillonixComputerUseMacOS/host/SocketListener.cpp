#include "host/SocketListener.h"

#include "QuillonixComputerUseMacOSCore/AuthenticatedConnectionHangupMonitor.h"
#include "QuillonixComputerUseMacOSCore/UnixSocketPathSafety.h"
#include "host/LineFramer.h"
#include "host/RequestHandler.h"
#include "platform/ScreenshotTimings.h"
#include "protocol/Envelope.h"
#include "provider/Provider.h"
#include "protocol/ProviderError.h"
#include "protocol/Request.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillonix {

namespace {

std::string platformText(int errorNumber) {
    return std::strerror(errorNumber);
}

void writeDiagnostic(const std::string& line) {
    // Line and line feed go out in a single fwrite, which locks the stream, so messages from
    // different threads do not mix within a line.
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

// What the main thread needs to know about a live connection when it waits
// for replies still owed: `busy` is set under `mutex` in the same critical
// section as the read that consumed input, so input is always either still in
// the socket (and visible to poll) or marked busy.
struct SocketListener::ConnectionActivity {
    int fd = -1;
    std::mutex mutex;
    bool busy = false;
    // Guarded by connectionsLock_: a connection is either authenticated or
    // evicted, never both, so the owner's connection is never the one closed
    // to make room.
    bool authenticated = false;
    bool evicted = false;
    // Read by the connection's own thread without the lock once woken.
    std::atomic<bool> closing{false};
};

// State of one connection, kept on its own thread's stack. Only `activity` is also held by the
// connection table, where the quiescence wait reads it.
class SocketListener::Connection {
public:
    int fd = -1;
    core::AgentSessionConnectionID id;
    bool authorizedPeer = false;
    bool authenticated = false;
    std::size_t chargedPendingBytes = 0;  // counted in unauthenticatedPendingBytes_
    std::shared_ptr<core::AuthenticatedConnectionHangupMonitor> monitor;
    std::shared_ptr<ConnectionActivity> activity;
};

std::shared_ptr<SocketListener> SocketListener::create(std::string socketPath, std::optional<std::string> token,
                                                       std::unique_ptr<Provider> provider, Callbacks callbacks,
                                                       Limits limits) {
    // The object has to be owned by a shared_ptr: the threads and the hangup callback reach it
    // through weak_from_this, which gives an empty pointer otherwise.
    return std::make_shared<SocketListener>(PrivateTag{}, std::move(socketPath), std::move(token),
                                            std::move(provider), std::move(callbacks), limits);
}

SocketListener::SocketListener(PrivateTag, std::string socketPath, std::optional<std::string> token,
                               std::unique_ptr<Provider> provider, Callbacks callbacks, Limits limits)
    : socketPath_(std::move(socketPath)),
      token_(std::move(token)),
      callbacks_(std::move(callbacks)),
      provider_(std::move(provider)),
      limits_(limits),
      // The peer is a real process whatever desktop the provider works on, so
      // its identity never touches the desktop or the provider lock: a new
      // connection is judged while another request runs.
      peerTrust_(PeerTrust::forRealProcesses(QUILLONIX_HOST_BUNDLE_ID)) {}

SocketListener::~SocketListener() {
    // A listener discarded after a failed bind may still hold its descriptor.
    const int fd = socketFd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void SocketListener::bind() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ProviderError::coded("accessibility_error", "failed to create computer-use socket");
    // Stored before the path is checked, so that if the length check throws, the destructor still
    // finds the descriptor and closes it.
    socketFd_.store(fd);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() > maximumSocketPathBytes) {
        throw ProviderError::coded("invalid_argument", "computer-use socket path is too long");
    }
    // The address was zero-initialised, so the bytes after the copied path are already 0.
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());

    // An empty path would bind Linux's abstract namespace, which file modes do
    // not protect; refuse it the way a missing file would be refused.
    int bindError = 0;
    if (socketPath_.empty()) {
        bindError = ENOENT;
    } else {
        // The socket file must never be reachable by anyone else, not even in
        // the moment between bind and chmod.
        const mode_t previousMask = ::umask(0177);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) bindError = errno;
        ::umask(previousMask);
    }
    if (bindError != 0) {
        ::close(fd);
        // Reset after the close, so the destructor does not close the same number again when it
        // may already belong to something else.
        socketFd_.store(-1);
        std::optional<mode_t> existingMode;
        struct stat info {};
        // lstat reports on the entry at the path itself, so a symbolic link there is seen as a
        // link and not as its target.
        if (!socketPath_.empty() && ::lstat(socketPath_.c_str(), &info) == 0) existingMode = info.st_mode;
        if (core::UnixSocketPathSafety::shouldRejectExistingPathAfterBindFailure(bindError, existingMode)) {
            throw ProviderError::coded("invalid_argument",
                                       "refusing to replace non-socket file at computer-use socket path");
        }
        throw ProviderError::coded("accessibility_error", "failed to bind computer-use socket: " + platformText(bindError));
    }

    ::chmod(socketPath_.c_str(), 0600);
    // Device and inode identify the file made by this bind; removeSocketFile compares them so it
    // does not delete a socket that something else has since put at the same path.
    if (struct stat bound {}; ::lstat(socketPath_.c_str(), &bound) == 0) {
        boundSocketFile_ = std::make_pair(bound.st_dev, bound.st_ino);
    }

    if (::listen(fd, listenBacklog) != 0) {
        // Saved first, because close may overwrite errno.
        const int listenError = errno;
        ::close(fd);
        socketFd_.store(-1);
        throw ProviderError::coded("accessibility_error", "failed to listen on computer-use socket: " + platformText(listenError));
    }
}

void SocketListener::start() {
    // The new thread holds only a weak reference until it runs; if the listener is gone by then,
    // the thread just ends.
    std::weak_ptr<SocketListener> weak = weak_from_this();
    std::thread([weak] {
        if (std::shared_ptr<SocketListener> listener = weak.lock()) listener->acceptLoop();
    }).detach();
}

void SocketListener::acceptLoop() {
    // The loop co-owns the listener while it runs, so releasing the outside references does not
    // end it; stop does.
    const std::shared_ptr<SocketListener> keepAlive = shared_from_this();
    while (!isStopped_.load()) {
        const int fd = ::accept4(socketFd_.load(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int acceptError = errno;
            // stop sets the flag before it shuts the socket down, so the accept failure it causes
            // is recognised here and leaves no diagnostic.
            if (isStopped_.load()) break;
            writeDiagnostic("computer-use socket accept failed: " + platformText(acceptError));
            // Out of descriptors or memory the failure repeats at once; a short
            // pause keeps that from spinning a core and flooding standard error.
            if (acceptError == EMFILE || acceptError == ENFILE || acceptError == ENOBUFS || acceptError == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }

        // 0 means that no identity is left. The counter stops at its maximum and does not wrap, so
        // an id is never reused and a late hangup for an old connection cannot hit a newer one.
        std::uint64_t rawID = 0;
        {
            std::lock_guard lock(sessionLock_);
            if (lastConnectionID_ == std::numeric_limits<std::uint64_t>::max()) {
                rawID = 0;
            } else {
                rawID = ++lastConnectionID_;
            }
        }
        if (rawID == 0) {
            writeDiagnostic("computer-use socket exhausted connection identities");
            ::close(fd);
            continue;
        }

        if (!admitsAnotherConnection()) {
            ::close(fd);
            continue;
        }
        // Tracked from the moment it is accepted, so a termination in between
        // still waits for whatever the client has already sent.
        trackConnection(rawID, fd);
        // If the listener disappears before the thread runs, nobody else would close the
        // descriptor, so the thread does it itself.
        std::weak_ptr<SocketListener> weak = weak_from_this();
        try {
            std::thread([weak, fd, rawID] {
                if (std::shared_ptr<SocketListener> listener = weak.lock()) {
                    listener->handleConnection(fd, core::AgentSessionConnectionID{rawID});
                } else {
                    ::close(fd);
                }
            }).detach();
        } catch (const std::system_error& error) {
            writeDiagnostic(std::string("computer-use socket could not start a connection thread: ") + error.what());
            // Without this the entry, which starts out busy, would take up a connection slot for
            // good and keep the quiescence wait from ever succeeding.
            forgetConnection(rawID);
            ::close(fd);
        }
    }
}

bool SocketListener::admitsAnotherConnection() {
    std::lock_guard lock(connectionsLock_);
    std::size_t open = 0;
    std::optional<std::uint64_t> oldestStranger;
    for (const auto& [rawID, activity] : connections_) {
        if (activity->evicted) continue;  // its thread is on its way out
        ++open;
        if (!activity->authenticated && (!oldestStranger || rawID < *oldestStranger)) oldestStranger = rawID;
    }
    if (open < limits_.maximumConnections) {
        fullness_ = Fullness::room;
        return true;
    }
    // Strangers that fill every slot must not lock the owner out: the one
    // that has waited longest without proving itself makes room. Only when
    // every slot is the owner's is the newcomer refused.
    const Fullness now = oldestStranger ? Fullness::evicting : Fullness::refusing;
    // One line per spell, not one per connection.
    if (fullness_ != now) {
        writeDiagnostic(oldestStranger ? "computer-use socket is full (" + std::to_string(open) +
                                             " connections): the oldest that have not authenticated make room"
                                       : "computer-use socket refuses connections: " + std::to_string(open) +
                                             " are open");
    }
    fullness_ = now;
    if (!oldestStranger) return false;
    const std::shared_ptr<ConnectionActivity>& victim = connections_.at(*oldestStranger);
    victim->evicted = true;
    victim->closing.store(true);
    // Wakes its thread, which closes the descriptor; closing it here could
    // hand its number to another connection under that thread's feet.
    ::shutdown(victim->fd, SHUT_RDWR);
    return true;
}

std::shared_ptr<SocketListener::ConnectionActivity> SocketListener::trackConnection(std::uint64_t rawID, int fd) {
    std::lock_guard lock(connectionsLock_);
    // Called twice for a connection, by the accept loop and by its own thread. The first call
    // creates the entry and the second gets the same object back, so both sides share one busy
    // flag.
    std::shared_ptr<ConnectionActivity>& activity = connections_[rawID];
    if (!activity) {
        activity = std::make_shared<ConnectionActivity>();
        activity->fd = fd;
        // Busy until its thread first waits for input: peer trust runs before
        // any line is read.
        activity->busy = true;
    }
    return activity;
}

void SocketListener::forgetConnection(std::uint64_t rawID) {
    std::lock_guard lock(connectionsLock_);
    connections_.erase(rawID);
}

void SocketListener::handleConnection(int fd, core::AgentSessionConnectionID connectionID) {
    Connection connection;
    connection.fd = fd;
    connection.id = connectionID;
    connection.activity = trackConnection(connectionID.rawValue, fd);
    connection.authorizedPeer = peerTrust_.isAuthorizedConnection(fd);

    LineFramer framer;
    std::vector<char> buffer(readChunkBytes);
    auto lastInput = std::chrono::steady_clock::now();
    bool open = true;
    while (open) {
        {
            std::lock_guard lock(connection.activity->mutex);
            connection.activity->busy = false;
        }
        int timeout = -1;
        if (const auto deadline = inputDeadline(connection, framer.pendingBytes(), lastInput)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
        }
        pollfd readiness {fd, POLLIN, 0};
        const int ready = ::poll(&readiness, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            const auto deadline = inputDeadline(connection, framer.pendingBytes(), lastInput);
            if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
            continue;
        }
        // Made room for a newer connection: nothing it sent is served.
        if (connection.activity->closing.load()) break;

        ssize_t count;
        {
            std::lock_guard lock(connection.activity->mutex);
            do {
                count = ::read(fd, buffer.data(), buffer.size());
            } while (count < 0 && errno == EINTR);
            if (count >= 0) connection.activity->busy = true;
        }
        if (count < 0) break;  // a partly read line is discarded with the connection
        lastInput = std::chrono::steady_clock::now();
        if (count == 0) {
            if (std::optional<std::string> last = framer.finish()) serveLine(connection, *last);
            break;
        }

        LineFramer::Output output = framer.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        for (const std::string& line : output.lines) {
            if (!serveLine(connection, line)) {
                open = false;
                break;
            }
        }
        if (output.overflow) open = false;
        if (open && !chargePendingLine(connection, framer.pendingBytes())) open = false;
        // Time spent serving is not time the client left its line unfinished.
        lastInput = std::chrono::steady_clock::now();
    }
    endConnection(connection);
}

std::optional<std::chrono::steady_clock::time_point> SocketListener::inputDeadline(
    const Connection& connection, std::size_t pendingBytes, std::chrono::steady_clock::time_point lastInput) const {
    // An unfinished line has a deadline even on an authenticated connection. An authenticated
    // connection with nothing pending has none, and poll then waits indefinitely.
    if (pendingBytes > 0) return lastInput + limits_.stalledLineTimeout;
    if (!connection.authenticated) return lastInput + limits_.unauthenticatedIdleTimeout;
    return std::nullopt;
}

bool SocketListener::chargePendingLine(Connection& connection, std::size_t pendingBytes) {
    const std::size_t charge = connection.authenticated ? 0 : pendingBytes;
    std::lock_guard lock(pendingLineLock_);
    // The total without this connection's own share, so its new charge replaces the old one. With
    // a limit of 100, a total of 80 and an old charge of 10, others is 70: growing to 25 gives 95
    // and is accepted, growing to 40 gives 110 and is refused.
    const std::size_t others = unauthenticatedPendingBytes_ - connection.chargedPendingBytes;
    const bool grows = charge > connection.chargedPendingBytes;
    // Only growth can be refused, so finishing a line always succeeds. After a refusal the old
    // charge stays recorded, and endConnection gives it back.
    if (grows && others + charge > limits_.unauthenticatedPartialLineBytes) return false;
    unauthenticatedPendingBytes_ = others + charge;
    connection.chargedPendingBytes = charge;
    return true;
}

bool SocketListener::serveLine(Connection& connection, const std::string& line) {
    using platform::ScreenshotTimings;
    if (!isValidUTF8(line)) return false;
    ScreenshotTimings::begin();
    const auto started = ScreenshotTimings::enabled() ? std::chrono::steady_clock::now()
                                                      : std::chrono::steady_clock::time_point{};

    std::optional<Request> request;
    if (!connection.authenticated) {
        // Until the connection proves itself, a line is only looked at as far
        // as its refusal needs: its parameters are never built.
        std::optional<RequestHeader> header = decodeRequestHeader(line);
        if (!header) return true;
        if (isAuthenticatedAgentSession(token_, header->token, connection.authorizedPeer)) {
            request = decodeRequest(line);
            if (!request) return true;
            if (!authenticate(connection)) return false;
        } else if (token_) {
            request = Request{header->id, std::move(header->method), std::nullopt, std::move(header->token)};
        } else {
            request = decodeRequest(line);
            if (!request) return true;
        }
    } else {
        request = decodeRequest(line);
        if (!request) return true;
    }

    const nlohmann::json reply = handleRequest(*provider_, providerLock_, *request, token_, connection.authorizedPeer,
                                               [this] {
                                                   if (callbacks_.requestTermination) callbacks_.requestTermination();
                                               });
    {
        const ScreenshotTimings::Scope timing(ScreenshotTimings::Phase::reply);
        // Kept for the connection's next reply: one with a screenshot is over
        // a megabyte, and fresh memory costs a page fault for every page.
        thread_local std::string bytes;
        constexpr std::size_t largestKept = std::size_t{16} << 20;
        if (!serializeReplyInto(reply, bytes)) return true;
        // One write per reply line: the body and its line feed reach the client together.
        bytes.push_back('\n');
        writeAll(bytes, connection.fd);
        if (bytes.capacity() > largestKept) std::string().swap(bytes);
    }
    if (ScreenshotTimings::enabled()) {
        ScreenshotTimings::add(ScreenshotTimings::Phase::request, std::chrono::steady_clock::now() - started);
        ScreenshotTimings::finish();
    }
    return true;
}

bool SocketListener::authenticate(Connection& connection) {
    std::weak_ptr<SocketListener> weak = weak_from_this();
    const core::AgentSessionConnectionID id = connection.id;
    try {
        connection.monitor = core::AuthenticatedConnectionHangupMonitor::create(
            connection.fd, std::string(QUILLONIX_HOST_BUNDLE_ID) + ".computer-use-owner-hangup", nullptr,
            [weak, id] {
                const std::shared_ptr<SocketListener> listener = weak.lock();
                if (!listener) return;
                bool closed = false;
                {
                    std::lock_guard lock(listener->sessionLock_);
                    closed = listener->sessionOwnership_.disconnect(id);
                }
                if (closed && listener->callbacks_.onSessionClosed) listener->callbacks_.onSessionClosed();
            });
    } catch (const std::system_error& error) {
        writeDiagnostic("computer-use owner monitor failed: " + error.code().message());
        return false;
    }

    {
        std::lock_guard lock(connectionsLock_);
        if (connection.activity->evicted) {
            connection.monitor->cancel();
            return false;
        }
        connection.activity->authenticated = true;
    }
    core::AgentSessionRegistration registration;
    {
        std::lock_guard lock(sessionLock_);
        registration = sessionOwnership_.registerConnection(connection.id, true);
    }
    switch (registration) {
        case core::AgentSessionRegistration::rejected:
            connection.monitor->cancel();
            return false;
        case core::AgentSessionRegistration::claimed:
            connection.monitor->start();
            if (callbacks_.onSessionClaimed) callbacks_.onSessionClaimed();
            break;
        case core::AgentSessionRegistration::retained:
            connection.monitor->start();
            break;
    }
    connection.authenticated = true;
    return true;
}

void SocketListener::endConnection(Connection& connection) {
    // Cancelled before the close below, because the monitor was created on this same descriptor.
    if (connection.monitor) connection.monitor->cancel();
    if (connection.authenticated) {
        bool closed = false;
        {
            std::lock_guard lock(sessionLock_);
            closed = sessionOwnership_.disconnect(connection.id);
        }
        if (closed && callbacks_.onSessionClosed) callbacks_.onSessionClosed();
    }
    {
        std::lock_guard lock(pendingLineLock_);
        // Returns this connection's share, or the total would creep up to the limit and shut out
        // later clients.
        unauthenticatedPendingBytes_ -= connection.chargedPendingBytes;
        connection.chargedPendingBytes = 0;
    }
    // Removed from the table before the descriptor is closed: the quiescence wait polls
    // descriptors under the table's lock and must not meet one that is closed or already reused.
    forgetConnection(connection.id.rawValue);
    ::close(connection.fd);
}

bool SocketListener::writeAll(std::string_view data, int fd) {
    std::size_t offset = 0;
    while (offset < data.size()) {
        // MSG_NOSIGNAL: a client that has gone away makes the write fail, it
        // must never end the agent with SIGPIPE.
        const ssize_t written = ::send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        // send may accept only part of the data: if 6 of 10 bytes go out, the next round sends the
        // remaining 4.
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

void SocketListener::stop() {
    isStopped_.store(true);
    // The exchange hands the descriptor to a single caller, so a repeated stop, or the destructor
    // after it, finds -1 and closes nothing.
    const int fd = socketFd_.exchange(-1);
    if (fd >= 0) {
        // On Linux closing a descriptor does not wake a thread blocked in
        // accept on it; shutting the socket down does.
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void SocketListener::removeSocketFile() {
    if (!boundSocketFile_) return;
    struct stat info {};
    if (::lstat(socketPath_.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return;
    if (std::make_pair(info.st_dev, info.st_ino) != *boundSocketFile_) return;
    ::unlink(socketPath_.c_str());
    // Forgetting the identity turns later calls into no-ops.
    boundSocketFile_.reset();
}

// Checks at least once, even with a zero timeout, and returns false if some connection was still
// active when time ran out.
bool SocketListener::waitForQuiescentConnections(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool quiet = true;
        {
            std::lock_guard lock(connectionsLock_);
            for (const auto& [rawID, activity] : connections_) {
                // Taken while connectionsLock_ is held. Connection threads never hold both locks
                // at once, so this order cannot deadlock with them.
                std::lock_guard activityLock(activity->mutex);
                if (activity->busy) {
                    quiet = false;
                    break;
                }
                pollfd readiness {activity->fd, POLLIN, 0};
                // Asks without waiting. A hangup also sets revents, so a connection whose client
                // has left counts as active until its thread has ended it.
                if (::poll(&readiness, 1, 0) > 0 && readiness.revents != 0) {
                    quiet = false;
                    break;
                }
            }
        }
        if (quiet) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

core::AgentSessionOwnership SocketListener::sessionOwnership() const {
    std::lock_guard lock(sessionLock_);
    // Returns a copy made under the lock, a snapshot that later registrations do not change.
    return sessionOwnership_;
}

} // namespace quillonix
