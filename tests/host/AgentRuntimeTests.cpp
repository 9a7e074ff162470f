/*
 * Runs the agent's runtime and socket listener inside the test process, where a test can shorten
 * the deadline, count callbacks and look at state that a separate process would hide. In the
 * runtime tests loop.run holds the test's own thread until the runtime ends, so clients work from
 * a second thread and pass results back through atomics that are read after the join. Standard
 * error is captured around the run and compared as a whole. The listener tests use no loop and
 * call create, bind, start and stop themselves.
 */
#include "HostTestSupport.h"

#include "host/AgentRuntime.h"
#include "host/SocketListener.h"
#include "platform/DesktopConnectionLoss.h"
#include "platform/MainRunLoop.h"
#include "platform/PlatformSelection.h"
#include "provider/Provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace quillonix;
using namespace quillonix::testing;
using nlohmann::json;

namespace {

// Clears the variable first, so that the choice does not depend on the environment the tests are
// run from. Returns null after recording a failure, which callers have to check before they use
// the platform.
std::unique_ptr<platform::Platform> simulatedPlatform() {
    ::unsetenv("QUILLONIX_COMPUTER_USE_DESKTOP");
    auto selection = platform::selectPlatformFromEnvironment();
    if (auto* selected = std::get_if<platform::PlatformSelection>(&selection)) return std::move(selected->platform);
    // The other alternative is an error text. ADD_FAILURE is used because the fatal ASSERT macros
    // cannot appear in a function that returns a value.
    ADD_FAILURE() << std::get<std::string>(selection);
    return nullptr;
}

// Connects instead of looking for the file, because a socket file exists from bind on, before
// listen lets anyone in. Each successful probe is a visitor without a token that leaves at once,
// so it claims nothing.
bool waitForListening(const std::string& path, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        SocketClient probe(path);
        if (probe.connected()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

} // namespace

TEST(AgentRuntime, EndsWhenNoSessionIsClaimedBeforeTheDeadline) {
    // Pins the normal deadline at compile time, since the test itself runs with a shorter one.
    static_assert(AgentRuntime::standardUnclaimedSessionDeadline == 30s);
    TemporaryDirectory directory;
    auto platform = simulatedPlatform();
    ASSERT_TRUE(platform);
    platform::MainRunLoop loop;
    const std::string socketPath = directory.file("a.sock");
    AgentRuntime runtime(loop, *platform, socketPath, "token", 1000ms);
    // A refused visitor does not count as a session.
    std::atomic<bool> refused{false};
    std::thread stranger([&] {
        // On this early return refused stays false, so the test fails at that check instead of
        // hanging.
        if (!waitForListening(socketPath)) return;
        SocketClient client(socketPath);
        client.send(requestLine(1, "handshake", "wrong"));
        refused = client.readLine().has_value();
    });
    ::testing::internal::CaptureStderr();
    // Taken before the run starts, so the measured time cannot be shorter than the deadline that
    // begins inside it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.run(runtime), 0);
    stranger.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The comparison is exact: the refused visitor must not have caused any output of its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "computer-use agent received no authenticated session before its deadline\n");
    EXPECT_GE(elapsed, 1000ms);
    EXPECT_LT(elapsed, 4s);
    EXPECT_TRUE(refused) << "the visitor was answered before the deadline";
    EXPECT_FALSE(runtime.failedToStart());
    ASSERT_TRUE(runtime.listener());
    EXPECT_TRUE(runtime.listener()->isStopped());
    // The listener object outlives the run, but it has given up its descriptor.
    EXPECT_EQ(runtime.listener()->socketFd(), -1);
    EXPECT_FALSE(SocketClient(socketPath).connected()) << "nobody listens any more";
    EXPECT_FALSE(std::filesystem::exists(socketPath)) << "the socket file goes with the agent";
}

TEST(AgentRuntime, AClaimJustBeforeTheDeadlineIsNotInterrupted) {
    TemporaryDirectory directory;
    auto platform = simulatedPlatform();
    ASSERT_TRUE(platform);
    platform::MainRunLoop loop;
    const std::string socketPath = directory.file("a.sock");
    AgentRuntime runtime(loop, *platform, socketPath, "token", 2500ms);
    std::atomic<bool> answered{false};
    std::atomic<bool> aliveAfterDeadline{false};
    std::thread owner([&] {
        if (!waitForListening(socketPath)) return;
        // Late, but with room for peer trust under a sanitizer on a busy machine.
        std::this_thread::sleep_for(1000ms);
        SocketClient client(socketPath);
        client.send(requestLine(1, "handshake", "token"));
        const auto reply = client.readLine();
        answered = reply && json::parse(*reply)["ok"] == true;
        // The claim comes at least 1 s after listening began and this adds 2.5 s, so the second
        // request is sent after about 3.5 s, past the 2.5 s deadline.
        std::this_thread::sleep_for(2500ms);
        // Still served well after the deadline would have fired.
        client.send(requestLine(2, "handshake", "token"));
        aliveAfterDeadline = client.readLine().has_value();
    });
    ::testing::internal::CaptureStderr();
    // Returns once the owner's thread finishes: its client is closed at the end of the lambda, and
    // losing that last connection ends the session.
    EXPECT_EQ(loop.run(runtime), 0);
    owner.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(answered);
    EXPECT_TRUE(aliveAfterDeadline);
}

TEST(AgentRuntime, ReportsABindFailureAndTerminates) {
    TemporaryDirectory directory;
    auto platform = simulatedPlatform();
    ASSERT_TRUE(platform);
    platform::MainRunLoop loop;
    // The file name alone has 120 bytes, so the path is too long wherever the temporary directory
    // lies.
    AgentRuntime runtime(loop, *platform, directory.file(std::string(120, 'x')), "token", 10s);
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    // The loop returns 0 even here; the failure shows only in failedToStart.
    EXPECT_EQ(loop.run(runtime), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "no deadline is scheduled";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "failed to start computer-use socket: coded(\"invalid_argument\", \"computer-use socket path is too long\")\n");
    EXPECT_TRUE(runtime.failedToStart());
    EXPECT_FALSE(runtime.listener());
}

TEST(SocketListener, RejectsEveryConnectionOnceTheSessionHasClosed) {
    TemporaryDirectory directory;
    auto platform = simulatedPlatform();
    ASSERT_TRUE(platform);
    // Atomic because the listener may call back from a thread other than the test's.
    std::atomic<int> claims{0};
    std::atomic<int> closes{0};
    std::atomic<int> terminations{0};
    SocketListener::Callbacks callbacks;
    callbacks.onSessionClaimed = [&] { ++claims; };
    callbacks.onSessionClosed = [&] { ++closes; };
    callbacks.requestTermination = [&] { ++terminations; };
    auto listener = SocketListener::create(directory.file("l.sock"), "token", std::make_unique<Provider>(*platform),
                                           callbacks);
    listener->bind();
    listener->start();
    {
        SocketClient first(listener->socketPath());
        first.send(requestLine(1, "handshake", "token"));
        ASSERT_TRUE(first.readLine());
        SocketClient second(listener->socketPath());
        second.send(requestLine(2, "handshake", "token"));
        ASSERT_TRUE(second.readLine());
        // Both replies were read first, so both connections are known to be authenticated by now.
        EXPECT_EQ(listener->sessionOwnership().authenticatedConnections.size(), 2u);
    }
    // The hang-ups are noticed some time after the clients close, so this waits for up to 500 * 5
    // ms = 2.5 s.
    for (int i = 0; i < 500 && closes.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(claims.load(), 1);
    EXPECT_EQ(closes.load(), 1) << "once, though both the read loops and the monitors saw the hang-ups";

    SocketClient late(listener->socketPath());
    late.send(requestLine(3, "handshake", "token"));
    // The token is right, but a closed session cannot be claimed again, so the connection is
    // dropped.
    EXPECT_TRUE(late.waitForEndOfStream(5s));
    EXPECT_FALSE(late.readLine(0ms)) << "rejected without a reply";

    // An unauthenticated request is still answered after the close.
    SocketClient stranger(listener->socketPath());
    stranger.send(requestLine(4, "handshake", ""));
    EXPECT_EQ(json::parse(stranger.readLine().value_or("null"))["error"]["message"], "invalid computer-use agent token");
    // Same connection, now with the right token: it is closed like the late client, and the count
    // below shows that this terminate was not acted on.
    stranger.send(requestLine(5, "terminate", "token"));
    EXPECT_TRUE(stranger.waitForEndOfStream(5s));

    const core::AgentSessionOwnership ownership = listener->sessionOwnership();
    EXPECT_TRUE(ownership.wasClaimed);
    EXPECT_TRUE(ownership.sessionClosed);
    EXPECT_TRUE(ownership.authenticatedConnections.empty());
    EXPECT_EQ(terminations.load(), 0);
    listener->stop();
    EXPECT_TRUE(listener->waitForQuiescentConnections(2s));
}

TEST(SocketListener, WaitsForRepliesStillOwedBeforeTermination) {
    TemporaryDirectory directory;
    auto platform = simulatedPlatform();
    ASSERT_TRUE(platform);
    // No callbacks are set, because only the moment at which the wait returns matters here.
    auto listener = SocketListener::create(directory.file("l.sock"), "token", std::make_unique<Provider>(*platform),
                                           SocketListener::Callbacks{});
    listener->bind();
    listener->start();
    SocketClient idle(listener->socketPath());
    idle.send(requestLine(1, "handshake", "token"));
    ASSERT_TRUE(idle.readLine());
    const auto start = std::chrono::steady_clock::now();
    // The wait is about replies still owed, not open connections, and it works while the listener
    // is running.
    EXPECT_TRUE(listener->waitForQuiescentConnections(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "an idle connection owes nothing";

    // Requests that sit unread in the socket are owed replies (few enough that
    // their replies fit the socket buffer while this test does not read).
    SocketClient busy(listener->socketPath());
    // Authenticates and takes its own reply off the stream, so the count below covers only the
    // batch.
    busy.send(requestLine(0, "handshake", "token"));
    ASSERT_TRUE(busy.readLine());
    std::string many;
    // Ids 1 to 59 make 59 requests, sent in a single write.
    for (int id = 1; id < 60; ++id) many += requestLine(id, "handshake", "token");
    busy.send(many);
    EXPECT_TRUE(listener->waitForQuiescentConnections(5s));
    // Reading with no timeout counts only what had been written when the wait returned; a reply
    // still on its way would be missed and fail the test.
    int replies = 0;
    while (busy.readLine(0ms)) ++replies;
    EXPECT_EQ(replies, 59) << "every owed reply was written before the wait ended";
    listener->stop();
}

TEST(AgentRuntime, EndsWithOneLineWhenTheDesktopGoesAway) {
    TemporaryDirectory directory;
    auto platform = simulatedPlatform();
    ASSERT_TRUE(platform);
    platform::MainRunLoop loop;
    const std::string socketPath = directory.file("a.sock");
    AgentRuntime runtime(loop, *platform, socketPath, "token", 10s);
    std::thread server([&] {
        // Reports the loss only once the agent is listening, so the run ends from its normal
        // serving state and long before the 10 s deadline.
        if (waitForListening(socketPath)) platform::DesktopConnectionLoss::report("the X server on :9 closed the connection");
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loop.run(runtime), 0);
    server.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "computer-use agent lost its desktop: the X server on :9 closed the connection\n");
    // The loop returns 0 here too, so the failure has to be taken from exitStatus.
    EXPECT_EQ(runtime.exitStatus(), 1);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // The reported loss is kept outside the runtime object and would otherwise carry over into
    // later tests in this process.
    platform::DesktopConnectionLoss::resetForTesting();
}
