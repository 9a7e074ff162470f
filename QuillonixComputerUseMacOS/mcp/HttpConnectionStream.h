#pragma once

#include "mcp/HttpLimits.h"

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>

namespace quillonix::mcp {

// One accepted TCP connection as cpp-httplib reads and writes it, with the
// server's limits enforced beneath the parser: every read waits at most the
// stalled-read bound and never past the request's own deadline, the request
// line and header fields may not together exceed their cap (the library would
// otherwise let a header line without a line feed grow without end), and a
// write the client takes nothing of for the stalled-write bound fails.
// Writes are gathered until flush() or until a sizeable amount has built up.
class HttpConnectionStream final : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    HttpConnectionStream(int fd, const HttpLimits& limits);

    // Waits for the next request's first byte; false when the connection
    // closed, stayed idle past the keep-alive bound, or `stillServing` said
    // to stop (asked every tenth of a second).
    bool awaitRequest(const std::function<bool()>& stillServing);

    // Sends what write() has gathered; false when the client took it not.
    bool flush();
    // A read of this request failed (stalled, past its deadline, head too
    // large, or an error): the library answers 400 and would keep the
    // connection, but this client is done.
    bool readFailed() const { return readFailed_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }

private:
    // Milliseconds a read may still wait: the stalled bound, cut at the deadline.
    int readWaitMilliseconds() const;
    bool waitFor(short events, int milliseconds) const;
    bool sendAll(const char* data, std::size_t size);
    // Whatever has arrived, without waiting, into the empty buffer; recv's answer.
    ssize_t receiveNow();
    void countHeadBytes(const char* data, std::size_t size);

    int fd_;
    HttpLimits limits_;
    std::array<char, 16 * 1024> buffer_{};
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
    Clock::time_point requestDeadline_{};
    bool inHead_ = true;
    std::size_t headBytes_ = 0;
    unsigned headTail_ = 0;  // the last bytes of the head seen, to find its blank line
    bool headTooLarge_ = false;
    // The library writes a reply's status line and each header field on
    // their own; gathered here, a small reply leaves in one segment.
    std::string pendingOutput_;
    bool writeFailed_ = false;
    bool readFailed_ = false;
};

} // namespace quillonix::mcp
