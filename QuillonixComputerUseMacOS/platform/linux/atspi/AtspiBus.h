#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;
typedef struct _GCancellable GCancellable;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GObject GObject;

namespace quillonix::platform::linux_desktop {

class X11Connection;
class DBusPeerSocket;

// A private connection to the accessibility bus with bounded calls. Calls
// are made in batches that run concurrently on a private main context, so a
// tree costs a few round trips instead of one per object. Callers serialise
// all use of one bus.
class AtspiBus {
public:
    using Clock = std::chrono::steady_clock;

    // Longest wait for one reply.
    static constexpr std::chrono::milliseconds callTimeout{500};
    // How long an application that let a call time out is not asked again,
    // so that a hung application costs one timeout and not one per call.
    static constexpr std::chrono::milliseconds unresponsivePause{1000};

    // The accessibility bus address: $AT_SPI_BUS_ADDRESS, else what the
    // session bus's launcher answers, else the root window's AT_SPI_BUS.
    // `startingLauncher` lets the session bus start the launcher when none
    // runs; without it a launcher that has gone stays gone.
    static std::optional<std::string> discoverAddress(X11Connection* x11, bool startingLauncher = true);
    // Nothing when the bus cannot be reached.
    static std::unique_ptr<AtspiBus> connect(const std::string& address);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // What a ping of the bus daemon shows. A daemon busy passing on a
    // flood of events (Chromium sends thousands while a page loads) may not
    // answer in time; it is still there.
    enum class Reachability { answers, busy, gone };
    Reachability reachability();
    // Whether the daemon has closed the connection (it went away); reads no bus.
    bool closed() const;

    // Calls queued and then run together. A reply handler gets the reply
    // (borrowed), or null when the call failed, timed out or was not made
    // because its application is unresponsive; handlers may queue more calls
    // into the same batch.
    class Batch {
    public:
        explicit Batch(AtspiBus& bus);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch();

        void add(const std::string& destination, const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, const char* replyType, std::function<void(GVariant*)> onReply);
        // As `add`, where a reply that comes straight off the application's
        // socket may instead be handed over in D-Bus's own encoding (the
        // body, and whether it is little-endian), of the type asked for:
        // for large replies that are cheaper read as they are.
        void addWithWireReply(const std::string& destination, const std::string& path, const char* interface,
                              const char* method, GVariant* parameters, const char* replyType,
                              std::function<void(GVariant*)> onReply,
                              std::function<void(std::string_view body, bool littleEndian)> onWireReply);
        // Until every reply has come or `bound` has passed; calls still
        // outstanding then are cancelled and fail.
        void run(std::chrono::milliseconds bound);

    private:
        struct Call;
        struct PeerCalls;
        static void finished(GObject* source, GAsyncResult* result, void* data);
        void issue(std::unique_ptr<Call> call, Clock::time_point deadline, bool cancelled);
        PeerCalls& watch(DBusPeerSocket& peer, const std::string& destination);
        void receive(PeerCalls& waiting);
        // Fails calls to a peer: all of them, or those sent before `sentBefore`.
        void failPeerCalls(PeerCalls& waiting, std::optional<Clock::time_point> sentBefore);
        void flushPeers();
        void stopWatching();

        AtspiBus& bus_;
        std::vector<std::unique_ptr<Call>> queued_;
        std::size_t outstanding_ = 0;
        GCancellable* cancellable_ = nullptr;
        std::vector<std::unique_ptr<PeerCalls>> peers_;
    };

    // One call on its own; the reply is owned by the caller (g_variant_unref)
    // or null. `unanswered`, where given, tells a call that was sent and got
    // no answer within the bound from one refused or not made.
    GVariant* call(const std::string& destination, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType, bool* unanswered = nullptr);

    // One call that may start the service it names (the registry daemon is
    // started on first use); bounded like any other. The reply is owned by
    // the caller or null.
    GVariant* callStartingService(const char* destination, const char* path, const char* interface,
                                  const char* method, GVariant* parameters);

    bool isUnresponsive(const std::string& destination);
    void forgetUnresponsive() { unresponsiveUntil_.clear(); }
    void forgetUnresponsive(const std::string& destination) { unresponsiveUntil_.erase(destination); }

    // Whether calls to `destination` go over its private connection and
    // the application has not hung up on it; asks nothing of it.
    bool reachesDirectly(const std::string& destination);

    // From now on, calls to the application that owns `destination` go
    // over the private connection it offers, where it offers one (asked
    // once per application). Such a call skips the bus daemon and GDBus's
    // worker thread (DBusPeerSocket): the application's own time is then
    // most of what each of the hundreds of calls of a tree read costs.
    void connectDirectly(const std::string& destination);

private:
    AtspiBus(GDBusConnection* connection);
    void markUnresponsive(const std::string& destination);
    // The private connection to `destination`; null where calls go over the bus.
    DBusPeerSocket* peerFor(const std::string& destination);

    GDBusConnection* connection_;
    GMainContext* context_;
    std::map<std::string, Clock::time_point> unresponsiveUntil_;
    // Private connections by the bus name of their application; null where
    // the application offers none.
    std::map<std::string, std::unique_ptr<DBusPeerSocket>> peers_;
};

} // namespace quillonix::platform::linux_desktop
