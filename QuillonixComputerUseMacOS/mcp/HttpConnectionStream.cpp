/*
 * Carries HTTP requests and replies over one connected socket, with a time limit on each wait and
 * a size limit on the request head. awaitRequest must run before each request's reads, since it
 * sets the deadline and resets the head count they rely on. Reads drain a single buffer that is
 * refilled only when empty, so bytes left from one request serve the next. Small writes gather
 * until flush or until one does not fit. Failures stick: once a read or write has failed, later
 * ones fail at once.
 */
#include "mcp/HttpConnectionStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace quillonix::mcp {
namespace {

// Leaves ip and port untouched when the lookup fails, so the caller's initial values stand.
void numericAddress(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host;
    port = std::atoi(service);
    // An IPv4 client of a dual-stack socket: its own address, not the mapped form.
    if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos) ip = ip.substr(7);
}

} // namespace

HttpConnectionStream::HttpConnectionStream(int fd, const HttpLimits& limits) : fd_(fd), limits_(limits) {}

bool HttpConnectionStream::waitFor(short events, int milliseconds) const {
    pollfd entry{fd_, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, milliseconds);
        // A signal restarts the wait with its full time.
        if (ready < 0 && errno == EINTR) continue;
        // Hang-ups and errors count as ready, so that the next recv or send reports them.
        return ready > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool HttpConnectionStream::awaitRequest(const std::function<bool()>& stillServing) {
    const Clock::time_point idleUntil = Clock::now() + limits_.keepAliveTimeout;
    // Skipped when bytes of a following request are already buffered.
    while (bufferStart_ == bufferEnd_) {
        if (!stillServing() || Clock::now() >= idleUntil) return false;
        const ssize_t count = receiveNow();
        if (count == 0) return false;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Waits in slices of at most 100 ms, so that stillServing is asked again soon after a
        // shutdown begins.
        if (count < 0) waitFor(POLLIN, 100);
    }
    requestDeadline_ = Clock::now() + limits_.requestReadTimeout;
    inHead_ = true;
    headBytes_ = 0;
    headTail_ = 0;
    headTooLarge_ = false;
    return true;
}

// Overwrites the buffer from its start, so call it only when everything in it has been taken. End
// of input and errors leave the indexes alone, with errno still set for the caller.
ssize_t HttpConnectionStream::receiveNow() {
    ssize_t count;
    do {
        count = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        bufferStart_ = 0;
        bufferEnd_ = static_cast<std::size_t>(count);
    }
    return count;
}

int HttpConnectionStream::readWaitMilliseconds() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(requestDeadline_ - Clock::now());
    // The shorter limit wins: with 700 ms left of the request and a stall limit of 5000, the wait
    // is 700. Past the deadline it is 0, and poll only checks.
    return static_cast<int>(std::max<std::int64_t>(0, std::min(left.count(), limits_.stalledReadTimeout.count())));
}

bool HttpConnectionStream::is_readable() const {
    return bufferStart_ < bufferEnd_ || waitFor(POLLIN, readWaitMilliseconds());
}

bool HttpConnectionStream::is_writable() const {
    return waitFor(POLLOUT, static_cast<int>(limits_.stalledWriteTimeout.count()));
}

void HttpConnectionStream::countHeadBytes(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && inHead_; ++i) {
        ++headBytes_;
        // Keeps the latest bytes in a shift register, so the blank line ending the head (CR LF CR
        // LF) is found even when split across reads.
        headTail_ = (headTail_ << 8) | static_cast<unsigned char>(data[i]);
        if (headTail_ == 0x0d0a0d0au) inHead_ = false;
    }
    if (inHead_ && headBytes_ > limits_.maximumHeadBytes) headTooLarge_ = true;
}

ssize_t HttpConnectionStream::read(char* ptr, size_t size) {
    if (headTooLarge_ || readFailed_) return -1;
    // Most reads find their bytes already there: the wait is for the rest.
    while (bufferStart_ == bufferEnd_) {
        const ssize_t count = receiveNow();
        if (count > 0) break;
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, readWaitMilliseconds())) {
            readFailed_ = true;
            // End of input is reported as 0 once; calls after it get -1.
            return count == 0 ? 0 : -1;
        }
    }
    const std::size_t taken = std::min(size, bufferEnd_ - bufferStart_);
    std::memcpy(ptr, buffer_.data() + bufferStart_, taken);
    bufferStart_ += taken;
    if (inHead_) {
        countHeadBytes(ptr, taken);
        if (headTooLarge_) {
            readFailed_ = true;
            return -1;
        }
    }
    return static_cast<ssize_t>(taken);
}

bool HttpConnectionStream::sendAll(const char* data, std::size_t size) {
    std::size_t offset = 0;
    while (offset < size) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE. A send may
        // take only part, hence the offset.
        const ssize_t sent = ::send(fd_, data + offset, size - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            offset += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client's window is full: it has this long to take some.
            if (!waitFor(POLLOUT, static_cast<int>(limits_.stalledWriteTimeout.count()))) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool HttpConnectionStream::flush() {
    if (!writeFailed_ && !pendingOutput_.empty() && !sendAll(pendingOutput_.data(), pendingOutput_.size())) {
        writeFailed_ = true;
    }
    // Cleared after a failure too, since the rest of the reply can no longer be delivered in
    // order.
    pendingOutput_.clear();
    return !writeFailed_;
}

ssize_t HttpConnectionStream::write(const char* ptr, size_t size) {
    constexpr std::size_t gatherBytes = 64 * 1024;
    if (writeFailed_) return -1;
    if (pendingOutput_.size() + size <= gatherBytes) {
        pendingOutput_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    // Gathered bytes must leave first to keep the order. With 60,000 pending, a write of 10,000
    // passes 65,536: the 60,000 are sent and the 10,000 start the next batch.
    if (!flush()) return -1;
    if (size <= gatherBytes) {
        pendingOutput_.assign(ptr, size);
    } else if (!sendAll(ptr, size)) {
        writeFailed_ = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void HttpConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) numericAddress(address, length, ip, port);
}

void HttpConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) numericAddress(address, length, ip, port);
}

} // namespace quillonix::mcp
