#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace quillonix::core {

// One descriptor the monitor's epoll instance watches.
struct HangupWatchRegistration {
    int descriptor = -1;
    std::uint32_t events = 0;  // epoll event bits
    std::uint64_t tag = 0;     // handed back in the event's data
    bool operator==(const HangupWatchRegistration&) const = default;
};

// Watches an authenticated connection for its owner hanging up (end of stream
// from the peer, or an error) without ever consuming or waking on its data,
// and reports that once. The blocking wait runs on the monitor's own serial
// queue (a thread of its own); start() and cancel() may be called from any
// thread. The connection's descriptor stays owned by the caller.
class AuthenticatedConnectionHangupMonitor
    : public std::enable_shared_from_this<AuthenticatedConnectionHangupMonitor> {
public:
    using Callback = std::function<void()>;
    // Registers the records with the epoll instance; nothing on success.
    using RegisterEvents = std::function<std::optional<std::error_code>(
        int eventQueueDescriptor, const HangupWatchRegistration* events, std::size_t count)>;
    using CloseDescriptor = std::function<void(int descriptor)>;

    static constexpr std::uint64_t readWatchTag = 0;
    static constexpr std::uint64_t wakeUpTag = 1;

    // Throws std::system_error (generic category) when the kernel objects
    // cannot be created or registered, and EBADF for a negative descriptor.
    static std::shared_ptr<AuthenticatedConnectionHangupMonitor> create(
        int connectionDescriptor, std::string eventQueueLabel, Callback onEvent, Callback onHangup);
    static std::shared_ptr<AuthenticatedConnectionHangupMonitor> create(
        int connectionDescriptor, std::string eventQueueLabel, Callback onEvent, Callback onHangup,
        RegisterEvents registerEvents, CloseDescriptor closeDescriptor);

    static std::optional<std::error_code> standardRegisterEvents(
        int eventQueueDescriptor, const HangupWatchRegistration* events, std::size_t count);
    static void standardCloseDescriptor(int descriptor);

    ~AuthenticatedConnectionHangupMonitor();
    AuthenticatedConnectionHangupMonitor(const AuthenticatedConnectionHangupMonitor&) = delete;
    AuthenticatedConnectionHangupMonitor& operator=(const AuthenticatedConnectionHangupMonitor&) = delete;

    // Schedules the wait; does nothing once started, cancelled or finished.
    void start();
    // Idempotent and safe from any thread; after it takes effect onHangup is never called.
    void cancel();

    bool isCancelled() const;
    bool didReportHangup() const;
    bool isFinished() const;
    bool isStarted() const;
    int eventQueueDescriptor() const { return eventQueueDescriptor_; }
    int wakeUpDescriptor() const { return wakeUpDescriptor_; }
    const std::string& eventQueueLabel() const { return eventQueueLabel_; }

private:
    struct PrivateTag {};

public:
    AuthenticatedConnectionHangupMonitor(PrivateTag, std::string eventQueueLabel, Callback onEvent, Callback onHangup,
                                         CloseDescriptor closeDescriptor);

private:
    void initialize(int connectionDescriptor, const RegisterEvents& registerEvents);
    void waitForHangup();
    // With stateLock_ held.
    void finishLocked();

    CloseDescriptor closeDescriptor_;
    std::string eventQueueLabel_;
    int eventQueueDescriptor_ = -1;
    int wakeUpDescriptor_ = -1;
    Callback onEvent_;
    mutable std::mutex stateLock_;
    Callback onHangup_;
    bool isCancelled_ = false;
    bool didReportHangup_ = false;
    bool isFinished_ = false;
    bool isStarted_ = false;
};

} // namespace quillonix::core
