#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

typedef struct _GVariant GVariant;

namespace quillonix::platform::linux_desktop {

// A D-Bus connection straight to one application, without a bus between,
// spoken on the caller's own thread. Calls are written back to back and
// their replies read in bulk: a tree read makes hundreds of small calls,
// and GDBus spends about three times the application's own cost on each
// (message objects, a hop to its worker thread and back, a wake-up per
// reply).
class DBusPeerSocket {
public:
    using Clock = std::chrono::steady_clock;

    // Largest message accepted; a peer that announces more is cut off.
    static constexpr std::uint32_t maximumMessage = 64U << 20;

    // Connects to a `unix:path=` or `unix:abstract=` address and
    // authenticates as this user, all within `bound`. Nothing when that
    // fails or the address names anything else.
    static std::unique_ptr<DBusPeerSocket> open(const std::string& address, std::chrono::milliseconds bound);
    ~DBusPeerSocket();
    DBusPeerSocket(const DBusPeerSocket&) = delete;
    DBusPeerSocket& operator=(const DBusPeerSocket&) = delete;

    int fd() const { return fd_; }
    // Once the peer hung up or spoke nonsense: nothing more comes.
    bool broken() const { return broken_; }
    bool hasUnwritten() const { return written_ < out_.size(); }

    // Queues a method call; `parameters` (a tuple or null) is consumed if
    // floating. Answers the call's serial, or 0 when it could not be made.
    // With `wireReply`, the reply's body is handed over in D-Bus's own
    // encoding where its header could be read here (Reply::wire).
    std::uint32_t queue(const char* path, const char* interface, const char* method, GVariant* parameters,
                        bool wireReply = false);
    // Writes as much of the queue as the socket takes without waiting.
    void flush();

    struct Reply {
        std::uint32_t serial = 0;
        // Owned; null for an error reply and for a body handed over as is.
        GVariant* body = nullptr;
        // The body as it came, for a call queued with `wireReply`.
        struct Wire {
            std::string body;
            std::string signature;
            bool littleEndian = true;
        };
        std::optional<Wire> wire;
    };
    // Reads what has arrived without waiting; replies to calls only.
    std::vector<Reply> receive();

private:
    explicit DBusPeerSocket(int fd) : fd_(fd) {}
    bool authenticate(Clock::time_point deadline);
    // Writes `data` after what is queued, waiting for room until `deadline`.
    bool sendAll(const std::string& data, Clock::time_point deadline);
    void parse(std::vector<Reply>& replies);
    void rememberWireReply(std::uint32_t serial, bool wireReply);

    int fd_;
    bool broken_ = false;
    std::uint32_t nextSerial_ = 1;
    std::string out_;
    std::size_t written_ = 0;
    std::string in_;
    // Calls whose replies are handed over as they came.
    std::unordered_set<std::uint32_t> wireSerials_;
};

// The socket address named by a D-Bus address's first unix entry, e.g.
// "unix:path=/run/x,guid=…" → {"/run/x", false}; "unix:abstract=x" → {"x",
// true}. Empty path when there is none.
struct DBusUnixAddress {
    std::string path;
    bool abstract = false;
};
DBusUnixAddress parseDBusUnixAddress(const std::string& address);

} // namespace quillonix::platform::linux_desktop
