// The socket server under the loads a stranger of our own user can cause:
// many connections, unfinished lines, silence, and a new connection while a
// long request holds the provider. Limits are made small here; the standard
// ones are stated in SocketListener::Limits.
#include "HostTestSupport.h"

#include "host/SocketListener.h"
#include "platform/Clock.h"
#include "platform/DesktopConnectionLoss.h"
#include "platform/simulated/DemoDesktop.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/simulated/SimulatedPlatform.h"
#include "provider/Provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quillonix;
using namespace quillonix::testing;
using nlohmann::json;

namespace {

// Virtual time whose sleeps hold until the test opens the gate: a request
// that pauses is "slow" for exactly as long as the test wants.
class GateClock final : public platform::Clock {
public:
    // The sleeper is counted and announced before it blocks, so the test can tell that a request
    // has reached its pause. Waiting releases the mutex, which leaves the other methods usable
    // meanwhile. Time moves on by the requested duration only after the gate opens; from then on
    // later sleeps return at once and still advance it, so a polling loop uses up its virtual time
    // without real delay.
    void sleep(std::chrono::microseconds duration) override {
        std::unique_lock lock(mutex_);
        ++sleepers_;
        // One condition variable serves both the sleepers and the test that waits for them, so
        // everyone is woken and each checks its own condition.
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --sleepers_;
        now_ += duration;
    }
    std::chrono::nanoseconds now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Returns false if no sleep is in progress by the timeout, which is real time and not the
    // virtual time kept here.
    bool waitForSleeper(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return sleepers_ > 0; });
    }
    // The gate does not close again, so opening it a second time, as the destructor of Server
    // does, changes nothing.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int sleepers_ = 0;
    bool open_ = false;
    std::chrono::nanoseconds now_{0};
};

// A listener on the demo desktop; the accessibility permission is denied, so
// "getAppState" polls the permission on the gate clock until it is opened.
struct Server {
    // The order of the first members matters for destruction: the listener, which holds the
    // provider built on the platform, goes before the platform, and the directory with the socket
    // goes last.
    TemporaryDirectory directory;
    // Not owned: the platform owns the clock, so this pointer is valid only as long as the
    // platform is.
    GateClock* clock = nullptr;
    std::unique_ptr<platform::simulated::SimulatedPlatform> platform;
    std::shared_ptr<SocketListener> listener;
    std::atomic<int> terminations{0};

    explicit Server(SocketListener::Limits limits = {}) {
        platform::simulated::DesktopDescription description = platform::simulated::demoDesktop();
        description.accessibility.kind = platform::simulated::PermissionDescription::Kind::denied;
        auto gate = std::make_unique<GateClock>();
        // The address must be taken before the clock is moved into the platform, because the
        // unique pointer is empty afterwards.
        clock = gate.get();
        platform = std::make_unique<platform::simulated::SimulatedPlatform>(
            platform::simulated::SimulatedDesktop::make(std::move(description)), std::move(gate));
        SocketListener::Callbacks callbacks;
        // The callback can run on a thread of the listener while the test reads the count, hence
        // the atomic.
        callbacks.requestTermination = [this] { ++terminations; };
        listener = SocketListener::create(directory.file("l.sock"), "token", std::make_unique<Provider>(*platform),
                                          callbacks, limits);
        // The socket is bound before serving starts, so a client can connect as soon as the
        // constructor returns.
        listener->bind();
        listener->start();
    }
    ~Server() {
        // The gate opens first. A request still paused on the clock could not finish otherwise,
        // and the wait for quiet connections below would run to its full 5 seconds.
        clock->open();
        listener->stop();
        listener->waitForQuiescentConnections(5s);
    }
    const std::string& path() const { return listener->socketPath(); }
};

// A timeout or a closed connection gives a null value, so looking up a field yields null and the
// comparison fails with a message.
json reply(SocketClient& client, std::chrono::milliseconds timeout = 10s) {
    const std::optional<std::string> line = client.readLine(timeout);
    return line ? json::parse(*line) : json();
}

// Sixty seconds is far beyond the waits in these tests, so a connection that closes under these
// limits was closed for another reason than silence.
SocketListener::Limits patientLimits() {
    SocketListener::Limits limits;
    limits.stalledLineTimeout = 60s;
    limits.unauthenticatedIdleTimeout = 60s;
    return limits;
}

} // namespace

// Strangers of our own user can fill every slot; the owner still gets in,
// and claims the session, because the stranger that has waited longest
// without proving itself makes room.
TEST(HostConnectionLimits, StrangersFillingEverySlotNeverLockTheOwnerOut) {
    Server server(patientLimits());
    // Taken from the standard limits, which patientLimits leaves unchanged in this respect; the
    // message checked at the end shows the number as 64.
    const std::size_t slots = SocketListener::Limits{}.maximumConnections;
    std::vector<std::unique_ptr<SocketClient>> strangers;
    for (std::size_t i = 0; i < slots; ++i) {
        strangers.push_back(std::make_unique<SocketClient>(server.path()));
        ASSERT_TRUE(strangers.back()->connected());
        // Answered, so each is surely accepted and tracked before the next.
        strangers.back()->send(requestLine(static_cast<long long>(i), "handshake", ""));
        ASSERT_EQ(reply(*strangers.back())["ok"], false);
    }
    ::testing::internal::CaptureStderr();
    // One connection more than there are slots. At this moment the server cannot know that it is
    // the owner's, since the token comes only with the first line.
    SocketClient owner(server.path());
    owner.send(requestLine(1, "handshake", "token"));
    EXPECT_EQ(reply(owner)["ok"], true) << "the owner claims the session";
    EXPECT_EQ(server.listener->sessionOwnership().wasClaimed, true);
    EXPECT_TRUE(strangers.front()->waitForEndOfStream(5s)) << "the oldest stranger made room";
    // Starts at 1 because the first stranger was closed. The handshake is refused here as well,
    // but a reply that carries id 100 shows that the connection is still served.
    for (std::size_t i = 1; i < slots; ++i) {
        strangers[i]->send(requestLine(100, "handshake", ""));
        EXPECT_EQ(reply(*strangers[i])["id"], 100) << "stranger " << i << " kept its slot";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "computer-use socket is full (64 connections): the oldest that have not authenticated make room\n");
}

TEST(HostConnectionLimits, RefusesANewConnectionOnlyWhenEverySlotIsTheOwners) {
    SocketListener::Limits limits = patientLimits();
    // Three slots are enough for two connections of the owner and one stranger.
    limits.maximumConnections = 3;
    Server server(limits);
    SocketClient owner(server.path());
    owner.send(requestLine(1, "handshake", "token"));
    ASSERT_EQ(reply(owner)["ok"], true);
    SocketClient stranger(server.path());
    stranger.send(requestLine(2, "handshake", "wrong"));
    ASSERT_EQ(reply(stranger)["ok"], false);
    SocketClient secondOwner(server.path());
    secondOwner.send(requestLine(3, "handshake", "token"));
    ASSERT_EQ(reply(secondOwner)["ok"], true);

    // Full: the stranger goes, the newcomer (a stranger too) takes its place.
    SocketClient newcomer(server.path());
    EXPECT_TRUE(stranger.waitForEndOfStream(5s));
    // Once this token is accepted, all three slots belong to authenticated connections, and no one
    // is left who could make room.
    newcomer.send(requestLine(4, "handshake", "token"));
    ASSERT_EQ(reply(newcomer)["ok"], true);

    ::testing::internal::CaptureStderr();
    // Neither this client nor the next sends anything: both are closed on arrival, without a
    // chance to show a token.
    SocketClient fourth(server.path());
    EXPECT_TRUE(fourth.waitForEndOfStream(5s)) << "every slot is the owner's";
    SocketClient fifth(server.path());
    EXPECT_TRUE(fifth.waitForEndOfStream(5s));
    // Two refusals in a row produce a single line, so repeated attempts do not flood the log.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "computer-use socket refuses connections: 3 are open\n")
        << "one line for the spell of refusals";

    secondOwner.close();
    // The slot is free once the closed connection's thread has ended.
    bool served = false;
    // The slot becomes free at some later moment, so the attempt is repeated. A refused connection
    // gives a null reply whose id is not 5; a served one is answered with id 5 even though its
    // token is wrong.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        SocketClient next(server.path());
        next.send(requestLine(5, "handshake", "wrong"));
        served = reply(next, 2s)["id"] == 5;
        if (!served) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
    owner.send(requestLine(6, "handshake", "token"));
    EXPECT_EQ(reply(owner)["ok"], true) << "the owner was never affected";
}

TEST(HostConnectionLimits, BoundsTheUnfinishedLinesOfStrangersTogether) {
    SocketListener::Limits limits = patientLimits();
    // The budget of 256 KiB is shared. One part of 160 KiB fits, but two make 320 KiB, so the
    // second client passes the limit although neither would alone.
    limits.unauthenticatedPartialLineBytes = 256 * 1024;
    Server server(limits);
    const std::string part(160 * 1024, ' ');  // white space before a request is still a valid line

    SocketClient first(server.path());
    ASSERT_TRUE(first.send(part));
    // The silence shows that the first part was neither answered nor refused, and it gives the
    // server time to read it before the second client adds its own.
    ASSERT_TRUE(first.staysSilent(200ms));
    SocketClient second(server.path());
    second.send(part);
    EXPECT_TRUE(second.waitForEndOfStream(5s)) << "the line that passes the shared budget ends its connection";
    first.send(requestLine(1, "handshake", "wrong"));
    EXPECT_EQ(reply(first)["id"], 1) << "the line within the budget is still served";

    // The owner's lines are not counted: a long one is served whole.
    SocketClient owner(server.path());
    owner.send(requestLine(2, "handshake", "token"));
    ASSERT_EQ(reply(owner)["ok"], true);
    // The padding makes the line more than 1 MiB long, so even its first half, over 512 KiB, is
    // above the budget that strangers share.
    const std::string padded = json{{"id", 3}, {"method", "handshake"}, {"token", "token"},
                                    {"params", {{"pad", std::string(1024 * 1024, 'p')}}}}.dump();
    owner.send(padded.substr(0, padded.size() / 2));
    // The pause lets the half line sit unfinished at the server, which is the state the budget
    // would apply to.
    ASSERT_TRUE(owner.staysSilent(200ms));
    owner.send(padded.substr(padded.size() / 2) + "\n");
    EXPECT_EQ(reply(owner)["id"], 3);
}

TEST(HostConnectionLimits, ClosesStalledLinesAndSilentStrangersButNeverAnIdleOwner) {
    SocketListener::Limits limits;
    // Both bounds are short and equal, so the silent stranger and the stalled line each run into
    // their own within the test.
    limits.stalledLineTimeout = 300ms;
    limits.unauthenticatedIdleTimeout = 300ms;
    Server server(limits);

    SocketClient silent(server.path());
    SocketClient stalled(server.path());
    stalled.send("{\"id\":1,");
    SocketClient owner(server.path());
    owner.send(requestLine(1, "handshake", "token"));
    ASSERT_EQ(reply(owner)["ok"], true);
    // This connection proves itself first and then leaves a line unfinished. Authentication lifts
    // the idle limit but not the one on stalled lines.
    SocketClient ownerMidLine(server.path());
    ownerMidLine.send(requestLine(2, "handshake", "token"));
    ASSERT_EQ(reply(ownerMidLine)["ok"], true);
    ownerMidLine.send("{\"id\":3,");

    EXPECT_TRUE(silent.waitForEndOfStream(5s)) << "a stranger that says nothing";
    EXPECT_TRUE(stalled.waitForEndOfStream(5s)) << "a stranger's line that stopped growing";
    EXPECT_TRUE(ownerMidLine.waitForEndOfStream(5s)) << "an owner's line that stopped growing";
    // Twice the bound of 300 ms passes with no line begun, and the connection must stay open.
    EXPECT_TRUE(owner.staysSilent(600ms));
    owner.send(requestLine(4, "handshake", "token"));
    EXPECT_EQ(reply(owner)["id"], 4) << "an idle owner between lines stays connected";
}

TEST(HostConnectionLimits, JudgesAndAnswersNewConnectionsWhileARequestRuns) {
    Server server;
    SocketClient busy(server.path());
    busy.send(requestLine(1, "handshake", "token"));
    ASSERT_EQ(reply(busy)["ok"], true);
    // The denied permission makes this request poll on the gate clock, so it stays in progress
    // until the test opens the gate.
    busy.send(json{{"id", 2}, {"method", "getAppState"}, {"params", {{"app", "Notes"}}}, {"token", "token"}}.dump() +
              "\n");
    // Without this wait the checks below could run before the request has begun, and would then
    // prove nothing about a busy provider.
    ASSERT_TRUE(server.clock->waitForSleeper(5s)) << "the request is under way, holding the provider";

    const auto start = std::chrono::steady_clock::now();
    SocketClient stranger(server.path());
    stranger.send(requestLine(3, "handshake", "wrong"));
    EXPECT_EQ(reply(stranger, 2s)["error"]["message"], "invalid computer-use agent token");
    SocketClient terminator(server.path());
    terminator.send(requestLine(4, "terminate", "token"));
    EXPECT_EQ(reply(terminator, 2s), json::parse(R"({"id":4,"ok":true,"result":{"ok":true}})"));
    // The gate is still closed here, so these answers cannot have waited for the long request. The
    // bound is in real time and covers both connections.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(server.terminations.load(), 1);

    // Time now runs on to the end of the polling. The permission is still denied, which gives the
    // error below.
    server.clock->open();
    EXPECT_EQ(reply(busy)["error"]["code"], "permission_denied") << "the long request still gets its answer";
}

TEST(HostConnectionLimits, AnswersTheRequestInFlightWhenTheDesktopGoesAway) {
    Server server;
    SocketClient owner(server.path());
    owner.send(requestLine(1, "handshake", "token"));
    ASSERT_EQ(reply(owner)["ok"], true);
    owner.send(json{{"id", 2}, {"method", "getAppState"}, {"params", {{"app", "Notes"}}}, {"token", "token"}}.dump() +
               "\n");
    ASSERT_TRUE(server.clock->waitForSleeper(5s));
    // The loss is reported while the request is paused, so the request learns of it only after the
    // gate opens and must still be answered.
    platform::DesktopConnectionLoss::report("the test pulled the plug");
    server.clock->open();
    const json lost = json::parse(R"({"id":2,"ok":false,"error":{"code":"accessibility_error",
                                      "message":"the desktop's display server has gone away"}})");
    EXPECT_EQ(reply(owner), lost);
    // The id 2 is used again on purpose, so the reply can be compared with the same expected
    // object.
    owner.send(requestLine(2, "listApps", "token"));
    EXPECT_EQ(reply(owner), lost) << "nothing more is asked of a desktop that is gone";
    // The loss is recorded for the whole process; if it stayed set, later tests in the same run
    // would find their desktop gone as well.
    platform::DesktopConnectionLoss::resetForTesting();
}

TEST(HostConnectionLimits, TimeSpentServingIsNotAStall) {
    SocketListener::Limits limits = patientLimits();
    // Short enough to be passed while the request is held, whereas the idle limit stays at 60
    // seconds.
    limits.stalledLineTimeout = 300ms;
    Server server(limits);
    SocketClient owner(server.path());
    owner.send(requestLine(1, "handshake", "token"));
    ASSERT_EQ(reply(owner)["ok"], true);
    // A long request and, in the same write, the start of the next one.
    const std::string next = requestLine(3, "handshake", "token");
    // The first ten characters of the next request arrive together with the long one, so an
    // unfinished line is already there when serving begins.
    owner.send(json{{"id", 2}, {"method", "getAppState"}, {"params", {{"app", "Notes"}}}, {"token", "token"}}.dump() +
               "\n" + next.substr(0, 10));
    ASSERT_TRUE(server.clock->waitForSleeper(5s));
    // This is real time, in contrast to the virtual time on which the request is waiting.
    std::this_thread::sleep_for(600ms);  // twice the stall bound, spent serving
    server.clock->open();
    EXPECT_EQ(reply(owner)["id"], 2);
    // The remaining characters complete the line begun earlier. An answer with id 3 shows that the
    // first ten were kept and the connection was not closed.
    owner.send(next.substr(10));
    EXPECT_EQ(reply(owner)["id"], 3) << "the unfinished line was not counted as stalled while the request ran";
}
