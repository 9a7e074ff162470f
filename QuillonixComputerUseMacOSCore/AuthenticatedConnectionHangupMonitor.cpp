/*
 * Waits on a detached thread for a connection's peer to hang up, using an epoll instance that
 * watches the connection and an eventfd. create builds and registers these, start launches the
 * waiting thread, and cancel writes to the eventfd to wake it. The flags under stateLock_ order
 * these calls against each other, and finishLocked closes the epoll and eventfd descriptors. Once
 * the thread runs, closing is left to it, since it may be blocked on them; before that, a cancel
 * or a failed setup does it.
 */
#include "QuillonixComputerUseMacOSCore/AuthenticatedConnectionHangupMonitor.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace quillonix::core {

namespace {

// A zero or negative number becomes EIO, so that the result never compares as success.
std::error_code posixError(int number) {
    return std::error_code(number > 0 ? number : EIO, std::generic_category());
}

} // namespace

std::shared_ptr<AuthenticatedConnectionHangupMonitor> AuthenticatedConnectionHangupMonitor::create(
    int connectionDescriptor, std::string eventQueueLabel, Callback onEvent, Callback onHangup) {
    return create(connectionDescriptor, std::move(eventQueueLabel), std::move(onEvent), std::move(onHangup),
                  standardRegisterEvents, standardCloseDescriptor);
}

std::shared_ptr<AuthenticatedConnectionHangupMonitor> AuthenticatedConnectionHangupMonitor::create(
    int connectionDescriptor, std::string eventQueueLabel, Callback onEvent, Callback onHangup,
    RegisterEvents registerEvents, CloseDescriptor closeDescriptor) {
    // onEvent gets an empty function when none is given because it is called without a check;
    // onHangup is stored as given and must therefore be callable.
    auto monitor = std::make_shared<AuthenticatedConnectionHangupMonitor>(
        PrivateTag{}, std::move(eventQueueLabel), onEvent ? std::move(onEvent) : Callback([] {}), std::move(onHangup),
        std::move(closeDescriptor));
    monitor->initialize(connectionDescriptor, registerEvents);
    return monitor;
}

AuthenticatedConnectionHangupMonitor::AuthenticatedConnectionHangupMonitor(
    PrivateTag, std::string eventQueueLabel, Callback onEvent, Callback onHangup, CloseDescriptor closeDescriptor)
    : closeDescriptor_(std::move(closeDescriptor)),
      eventQueueLabel_(std::move(eventQueueLabel)),
      onEvent_(std::move(onEvent)),
      onHangup_(std::move(onHangup)) {}

void AuthenticatedConnectionHangupMonitor::initialize(int connectionDescriptor, const RegisterEvents& registerEvents) {
    std::lock_guard lock(stateLock_);
    eventQueueDescriptor_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (eventQueueDescriptor_ < 0) {
        const int error = errno;
        isFinished_ = true;
        throw std::system_error(posixError(error));
    }
    wakeUpDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeUpDescriptor_ < 0) {
        // Saved before finishLocked, whose close could change errno.
        const int error = errno;
        finishLocked();
        throw std::system_error(posixError(error));
    }
    if (connectionDescriptor < 0) {
        finishLocked();
        throw std::system_error(posixError(EBADF));
    }
    // Only the peer's end of stream (EPOLLRDHUP) and errors or a full hang-up
    // (always reported by epoll) may wake the wait; EPOLLIN is deliberately
    // absent so incoming requests never do. Edge-triggered, like a cleared event.
    const HangupWatchRegistration events[] = {
        {connectionDescriptor, EPOLLRDHUP | EPOLLET, readWatchTag},
        {wakeUpDescriptor_, EPOLLIN | EPOLLET, wakeUpTag},
    };
    // A hang-up that happens between here and start is not lost: epoll keeps it ready until the
    // first wait.
    if (const std::optional<std::error_code> failure = registerEvents(eventQueueDescriptor_, events, 2)) {
        finishLocked();
        throw std::system_error(*failure);
    }
}

std::optional<std::error_code> AuthenticatedConnectionHangupMonitor::standardRegisterEvents(
    int eventQueueDescriptor, const HangupWatchRegistration* events, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        epoll_event event {};
        event.events = events[i].events;
        event.data.u64 = events[i].tag;
        if (::epoll_ctl(eventQueueDescriptor, EPOLL_CTL_ADD, events[i].descriptor, &event) != 0) {
            return posixError(errno);
        }
    }
    return std::nullopt;
}

void AuthenticatedConnectionHangupMonitor::standardCloseDescriptor(int descriptor) {
    ::close(descriptor);
}

// A running thread holds a shared_ptr to the monitor, so destruction cannot come while it waits;
// what is left is to close the descriptors of a monitor that was never started.
AuthenticatedConnectionHangupMonitor::~AuthenticatedConnectionHangupMonitor() {
    cancel();
}

void AuthenticatedConnectionHangupMonitor::start() {
    {
        std::lock_guard lock(stateLock_);
        if (isStarted_ || isCancelled_ || isFinished_) return;
        // Set before the thread exists, so that a cancel arriving in between wakes the coming wait
        // instead of closing the descriptors under it.
        isStarted_ = true;
    }
    try {
        // The captured shared_ptr keeps the monitor alive until the wait ends, even if the caller
        // drops its own.
        std::thread([self = shared_from_this()] { self->waitForHangup(); }).detach();
    } catch (const std::system_error&) {
        // No queue to wait on: end as a failed wait would, without a report.
        std::lock_guard lock(stateLock_);
        finishLocked();
    }
}

void AuthenticatedConnectionHangupMonitor::cancel() {
    std::lock_guard lock(stateLock_);
    // After finishing, the descriptor number may already belong to something else, so nothing may
    // be written to it.
    if (isFinished_) return;
    isCancelled_ = true;
    if (isStarted_) {
        const std::uint64_t one = 1;
        ssize_t written;
        do {
            written = ::write(wakeUpDescriptor_, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
        return;
    }
    finishLocked();
}

void AuthenticatedConnectionHangupMonitor::waitForHangup() {
    for (;;) {
        epoll_event event {};
        const int count = ::epoll_wait(eventQueueDescriptor_, &event, 1, -1);
        if (count < 0 && errno == EINTR) continue;
        // A failed wait ends the monitor without reporting a hang-up.
        if (count <= 0) break;
        // Runs for each delivered event, the cancel wake-up included.
        onEvent_();
        if (event.data.u64 == wakeUpTag) break;
        if ((event.events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0) continue;
        bool report = false;
        {
            std::lock_guard lock(stateLock_);
            // Deciding under the lock lets a cancel that got there first win over the report.
            if (!isCancelled_ && !didReportHangup_) {
                didReportHangup_ = true;
                report = true;
            }
        }
        // Called without the lock, so the callback may itself call cancel or the state getters;
        // stateLock_ is not recursive, and holding it here would deadlock them.
        if (report) onHangup_();
        break;
    }
    std::lock_guard lock(stateLock_);
    finishLocked();
}

// The flag makes repeated calls harmless, so each descriptor is closed at most once; a value of -1
// marks one that was never opened.
void AuthenticatedConnectionHangupMonitor::finishLocked() {
    if (isFinished_) return;
    isFinished_ = true;
    if (eventQueueDescriptor_ >= 0) closeDescriptor_(eventQueueDescriptor_);
    if (wakeUpDescriptor_ >= 0) closeDescriptor_(wakeUpDescriptor_);
}

bool AuthenticatedConnectionHangupMonitor::isCancelled() const {
    std::lock_guard lock(stateLock_);
    return isCancelled_;
}

bool AuthenticatedConnectionHangupMonitor::didReportHangup() const {
    std::lock_guard lock(stateLock_);
    return didReportHangup_;
}

bool AuthenticatedConnectionHangupMonitor::isFinished() const {
    std::lock_guard lock(stateLock_);
    return isFinished_;
}

bool AuthenticatedConnectionHangupMonitor::isStarted() const {
    std::lock_guard lock(stateLock_);
    return isStarted_;
}

} // namespace quillonix::core
