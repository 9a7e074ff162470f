/*
 * Runs the hang-up monitor on real socket pairs and checks when it reports, which descriptors it
 * closes and that it leaves the connection's data unread. A test hands one end to the monitor and
 * closes or half-closes the other to play the hang-up. Callbacks feed atomic counters and a locked
 * log of closes, which the test reads while the monitor may still be at work. Expected results are
 * therefore polled for, while the absence of a report is checked after a short sleep.
 */
#include "QuillonixComputerUseMacOSCore/AuthenticatedConnectionHangupMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using quillonix::core::AuthenticatedConnectionHangupMonitor;
using quillonix::core::HangupWatchRegistration;
using namespace std::chrono_literals;

namespace {

// A connected socket pair: `ours` is what the monitor watches, `peer` plays the owner.
struct SocketPair {
    // -1 marks an end that is not open, so the destructor skips it if socketpair failed.
    int ours = -1;
    int peer = -1;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            ours = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair() {
        if (ours >= 0) ::close(ours);
        closePeer();
    }
    void closePeer() {
        if (peer >= 0) ::close(peer);
        // Forgetting the number keeps the destructor from closing it a second time, when the
        // system may have given it to another file.
        peer = -1;
    }
};

// Records every descriptor the monitor closes (and really closes it).
struct CloseRecorder {
    std::mutex mutex;
    std::vector<int> closed;
    AuthenticatedConnectionHangupMonitor::CloseDescriptor callback() {
        // Captures this, so the recorder must outlive the monitor that holds the callback.
        return [this](int fd) {
            // The lock covers both the record and the close, so a snapshot never lists a
            // descriptor whose close is still to come.
            std::lock_guard lock(mutex);
            closed.push_back(fd);
            ::close(fd);
        };
    }
    // Returns a copy made under the lock, since the monitor may add to the list while the test
    // compares it.
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return closed;
    }
};

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate runs before the deadline is looked at, so it is tried at least once, and a
    // result that turns true during the last sleep still counts.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Counters {
    std::atomic<int> events{0};
    std::atomic<int> hangups{0};
};

// The callbacks hold references to counters and closes. Callers declare both before the monitor,
// so they are destroyed after it. The descriptor fd stays the caller's: SocketPair closes it, not
// the monitor.
std::shared_ptr<AuthenticatedConnectionHangupMonitor> makeMonitor(int fd, Counters& counters, CloseRecorder& closes) {
    return AuthenticatedConnectionHangupMonitor::create(
        fd, "com.quillonix.Quillonix.computer-use-owner-hangup", [&counters] { ++counters.events; },
        [&counters] { ++counters.hangups; }, AuthenticatedConnectionHangupMonitor::standardRegisterEvents,
        closes.callback());
}

} // namespace

TEST(HangupMonitor, IgnoresDataAndReportsThePeerHangingUpOnce) {
    // A half close ends only the peer's sending side and leaves its descriptor open; a full close
    // ends both. Both must count as a hang-up.
    for (const bool halfClose : {false, true}) {
        SocketPair pair;
        Counters counters;
        CloseRecorder closes;
        auto monitor = makeMonitor(pair.ours, counters, closes);
        monitor->start();

        ASSERT_EQ(::write(pair.peer, "{\"id\":1}\n", 9), 9);
        // A wake-up that must not happen can't be polled for, so the test allows it 100 ms to show
        // itself.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(counters.events.load(), 0) << "incoming data must not wake the monitor";
        EXPECT_EQ(counters.hangups.load(), 0);
        EXPECT_FALSE(monitor->isFinished());

        if (halfClose) {
            ::shutdown(pair.peer, SHUT_WR);
        } else {
            pair.closePeer();
        }
        EXPECT_TRUE(eventually([&] { return monitor->isFinished(); })) << "half close " << halfClose;
        EXPECT_EQ(counters.hangups.load(), 1);
        EXPECT_TRUE(monitor->didReportHangup());
        EXPECT_EQ(closes.snapshot().size(), 2u) << "the epoll and wake-up descriptors, each once";

        // The monitor never consumed the connection's data.
        char buffer[16];
        // All 9 bytes written above are still there to read, even after the hang-up was reported.
        EXPECT_EQ(::read(pair.ours, buffer, sizeof buffer), 9);

        // Once finished, the monitor ignores both calls: no second report, and no second close of
        // descriptor numbers that may have been reused.
        monitor->cancel();
        monitor->start();
        EXPECT_FALSE(monitor->isCancelled()) << "cancel after the report does nothing";
        EXPECT_EQ(counters.hangups.load(), 1);
        EXPECT_EQ(closes.snapshot().size(), 2u);
    }
}

TEST(HangupMonitor, ReportsAPeerThatHungUpBeforeTheMonitorStarted) {
    SocketPair pair;
    Counters counters;
    CloseRecorder closes;
    ::shutdown(pair.peer, SHUT_WR);
    // The end of stream is already there when the watch is added. epoll reports a condition that
    // holds at registration even in edge-triggered mode, so the hang-up isn't lost.
    auto monitor = makeMonitor(pair.ours, counters, closes);
    monitor->start();
    EXPECT_TRUE(eventually([&] { return monitor->isFinished(); }));
    EXPECT_EQ(counters.hangups.load(), 1);
}

TEST(HangupMonitor, CancelBeforeStartClosesAtOnceAndStartThenDoesNothing) {
    SocketPair pair;
    Counters counters;
    CloseRecorder closes;
    auto monitor = makeMonitor(pair.ours, counters, closes);
    // Read before cancel closes them. The order matters too: the comparison below expects the
    // event queue to be closed first and the wake-up descriptor second.
    const std::vector<int> descriptors{monitor->eventQueueDescriptor(), monitor->wakeUpDescriptor()};
    monitor->cancel();
    EXPECT_TRUE(monitor->isCancelled());
    // No polling here: with no wait running, cancel itself closes the descriptors before it
    // returns.
    EXPECT_TRUE(monitor->isFinished());
    EXPECT_EQ(closes.snapshot(), descriptors);
    monitor->start();
    EXPECT_FALSE(monitor->isStarted());
    monitor->cancel();
    pair.closePeer();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counters.hangups.load(), 0);
    EXPECT_EQ(closes.snapshot(), descriptors);
}

TEST(HangupMonitor, CancelWhileWaitingWakesTheWaitWithoutAReport) {
    SocketPair pair;
    Counters counters;
    CloseRecorder closes;
    auto monitor = makeMonitor(pair.ours, counters, closes);
    monitor->start();
    // Gives the monitor time to enter its wait, so that cancel has a wait to interrupt.
    std::this_thread::sleep_for(20ms);
    monitor->cancel();
    EXPECT_TRUE(eventually([&] { return monitor->isFinished(); }));
    EXPECT_EQ(counters.events.load(), 1) << "the wake-up event";
    // The peer hangs up only after the monitor has finished, so a report now would mean that a
    // cancelled watch was still alive.
    pair.closePeer();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counters.hangups.load(), 0);
    EXPECT_EQ(closes.snapshot().size(), 2u);
}

TEST(HangupMonitor, ReleasingTheLastReferenceCancels) {
    SocketPair pair;
    Counters counters;
    CloseRecorder closes;
    // The returned pointer is the last reference, so reset destroys a monitor that never started,
    // and both descriptors are closed by the next line.
    makeMonitor(pair.ours, counters, closes).reset();
    EXPECT_EQ(closes.snapshot().size(), 2u);
}

TEST(HangupMonitor, ConstructionFailuresCloseWhatWasCreated) {
    struct Case {
        const char* name;
        int fd;
        // What the fake registration function returns; nullopt means that it succeeded.
        std::optional<std::error_code> registration;
        int expectedError;
    };
    SocketPair pair;
    const Case cases[] = {
        {"negative descriptor", -1, std::nullopt, EBADF},
        {"registration fails", pair.ours, std::error_code(EPERM, std::generic_category()), EPERM},
    };
    for (const Case& c : cases) {
        CloseRecorder closes;
        // Filled by the fake registration function, so the queue and the watches can be checked
        // after create has thrown and left no monitor to ask.
        int registeredQueue = -1;
        std::vector<HangupWatchRegistration> registered;
        try {
            AuthenticatedConnectionHangupMonitor::create(
                c.fd, "label", nullptr, [] {},
                [&](int queue, const HangupWatchRegistration* events, std::size_t count) {
                    registeredQueue = queue;
                    registered.assign(events, events + count);
                    return c.registration;
                },
                closes.callback());
            ADD_FAILURE() << c.name << ": construction succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::error_code(c.expectedError, std::generic_category())) << c.name;
        }
        // Both descriptors exist by the time either failure occurs, and neither may leak when the
        // constructor throws.
        EXPECT_EQ(closes.snapshot().size(), 2u) << c.name;
        if (c.fd >= 0) {
            EXPECT_EQ(closes.snapshot().front(), registeredQueue) << c.name;
            // ASSERT rather than EXPECT, because the lines below index both elements.
            ASSERT_EQ(registered.size(), 2u) << c.name;
            EXPECT_EQ(registered[0].descriptor, pair.ours);
            EXPECT_EQ(registered[0].events, static_cast<std::uint32_t>(EPOLLRDHUP | EPOLLET))
                << "only the peer's end of stream, never EPOLLIN";
            EXPECT_EQ(registered[0].tag, AuthenticatedConnectionHangupMonitor::readWatchTag);
            EXPECT_EQ(registered[1].tag, AuthenticatedConnectionHangupMonitor::wakeUpTag);
        }
    }
}

// Closing the peer and cancelling race on two threads, and either may win. A round may thus end
// with one report or none, but the two descriptors must be closed exactly once whatever the order.
TEST(HangupMonitor, ConcurrentCancelAndHangupReportAtMostOnce) {
    for (int round = 0; round < 50; ++round) {
        SocketPair pair;
        Counters counters;
        CloseRecorder closes;
        auto monitor = makeMonitor(pair.ours, counters, closes);
        monitor->start();
        std::thread hangup([&] { pair.closePeer(); });
        std::thread canceller([&] { monitor->cancel(); });
        hangup.join();
        canceller.join();
        EXPECT_TRUE(eventually([&] { return monitor->isFinished(); }));
        EXPECT_LE(counters.hangups.load(), 1);
        EXPECT_EQ(closes.snapshot().size(), 2u);
    }
}
