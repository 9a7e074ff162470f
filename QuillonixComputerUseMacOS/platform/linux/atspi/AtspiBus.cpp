#include "platform/linux/atspi/AtspiBus.h"

#include "platform/linux/dbus/DBusPeerSocket.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <poll.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <utility>
#include <cstdlib>
#include <string_view>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr int addressTimeoutMs = 500;
constexpr const char* atspiApplicationPath = "/org/a11y/atspi/accessible/root";
constexpr int pingTimeoutMs = 300;

std::optional<std::string> addressFromSessionBus(bool startingLauncher) {
    // Only a bus named in the environment: GLib would otherwise autolaunch
    // one that outlives us.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session) return std::nullopt;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        session,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<std::string> address;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  startingLauncher ? G_DBUS_CALL_FLAGS_NONE
                                                                   : G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  addressTimeoutMs, nullptr, &error);
    if (reply) {
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        if (text && *text) address = text;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return address;
}

std::optional<std::string> addressFromRootWindow(X11Connection& x11) {
    auto lock = x11.lock();
    Display* display = x11.display();
    X11ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, x11.root(), x11.atom("AT_SPI_BUS"), 0, 1024, False, XA_STRING,
                                          &type, &format, &count, &after, &data);
    std::optional<std::string> address;
    if (trap.sync() == 0 && status == Success && data && format == 8 && count > 0) {
        address = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return address;
}

} // namespace

struct AtspiBus::Batch::Call {
    Batch* batch = nullptr;
    std::string destination;
    std::string path;
    const char* interface = nullptr;
    const char* method = nullptr;
    GVariant* parameters = nullptr;
    const char* replyType = nullptr;
    std::function<void(GVariant*)> onReply;
    std::function<void(std::string_view, bool)> onWireReply;
};

std::optional<std::string> AtspiBus::discoverAddress(X11Connection* x11, bool startingLauncher) {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return std::string(address);
    if (auto address = addressFromSessionBus(startingLauncher)) return address;
    if (x11) return addressFromRootWindow(*x11);
    return std::nullopt;
}

std::unique_ptr<AtspiBus> AtspiBus::connect(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::unique_ptr<AtspiBus>(new AtspiBus(connection));
}

AtspiBus::AtspiBus(GDBusConnection* connection) : connection_(connection), context_(g_main_context_new()) {}

AtspiBus::~AtspiBus() {
    peers_.clear();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    // Idle sources the connection left for this context go with it.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
}

AtspiBus::Reachability AtspiBus::reachability() {
    if (closed()) return Reachability::gone;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, pingTimeoutMs, nullptr, &error);
    const bool timedOut = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_clear_error(&error);
    if (reply) {
        g_variant_unref(reply);
        return Reachability::answers;
    }
    // Only a daemon that is there lets a call run out of time; one that went
    // away fails it at once.
    return timedOut && !closed() ? Reachability::busy : Reachability::gone;
}

bool AtspiBus::closed() const { return g_dbus_connection_is_closed(connection_); }

bool AtspiBus::isUnresponsive(const std::string& destination) {
    const auto found = unresponsiveUntil_.find(destination);
    if (found == unresponsiveUntil_.end()) return false;
    if (Clock::now() < found->second) return true;
    unresponsiveUntil_.erase(found);
    return false;
}

void AtspiBus::markUnresponsive(const std::string& destination) {
    unresponsiveUntil_[destination] = Clock::now() + unresponsivePause;
}

AtspiBus::Batch::Batch(AtspiBus& bus) : bus_(bus) {}

AtspiBus::Batch::~Batch() {
    for (auto& call : queued_) {
        if (call->parameters) g_variant_unref(call->parameters);
    }
    if (cancellable_) g_object_unref(cancellable_);
}

void AtspiBus::Batch::add(const std::string& destination, const std::string& path, const char* interface,
                          const char* method, GVariant* parameters, const char* replyType,
                          std::function<void(GVariant*)> onReply) {
    auto call = std::make_unique<Call>();
    call->batch = this;
    call->destination = destination;
    call->path = path;
    call->interface = interface;
    call->method = method;
    call->parameters = parameters ? g_variant_ref_sink(parameters) : nullptr;
    call->replyType = replyType;
    call->onReply = std::move(onReply);
    queued_.push_back(std::move(call));
}

void AtspiBus::Batch::addWithWireReply(const std::string& destination, const std::string& path,
                                       const char* interface, const char* method, GVariant* parameters,
                                       const char* replyType, std::function<void(GVariant*)> onReply,
                                       std::function<void(std::string_view body, bool littleEndian)> onWireReply) {
    add(destination, path, interface, method, parameters, replyType, std::move(onReply));
    queued_.back()->onWireReply = std::move(onWireReply);
}

void AtspiBus::Batch::finished(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        call->batch->bus_.markUnresponsive(call->destination);
    }
    g_clear_error(&error);
    --call->batch->outstanding_;
    call->onReply(reply);
    if (reply) g_variant_unref(reply);
}

struct AtspiBus::Batch::PeerCalls {
    struct Sent {
        std::unique_ptr<Call> call;
        Clock::time_point at;
    };
    Batch* batch = nullptr;
    DBusPeerSocket* peer = nullptr;
    std::string destination;
    GSource* source = nullptr;
    std::unordered_map<std::uint32_t, Sent> calls;
    // Serials in the order sent, answered ones included until they reach
    // the front: the oldest call still waiting is found without a search.
    std::deque<std::uint32_t> order;
};

void AtspiBus::Batch::issue(std::unique_ptr<Call> call, Clock::time_point deadline, bool cancelled) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    GVariant* parameters = std::exchange(call->parameters, nullptr);
    if (cancelled || left.count() <= 0 || bus_.isUnresponsive(call->destination)) {
        if (parameters) g_variant_unref(parameters);
        call->onReply(nullptr);
        return;
    }
    if (DBusPeerSocket* peer = bus_.peerFor(call->destination)) {
        const std::uint32_t serial = peer->queue(call->path.c_str(), call->interface, call->method, parameters,
                                                 static_cast<bool>(call->onWireReply));
        if (parameters) g_variant_unref(parameters);
        if (serial == 0) {
            call->onReply(nullptr);
            return;
        }
        PeerCalls& waiting = watch(*peer, call->destination);
        waiting.calls.emplace(serial, PeerCalls::Sent{std::move(call), Clock::now()});
        waiting.order.push_back(serial);
        ++outstanding_;
        return;
    }
    const int timeout = static_cast<int>(std::min(left, callTimeout).count()) + 1;
    Call* raw = call.release();
    ++outstanding_;
    // The parameters were sunk when queued; the call consumes that reference.
    g_dbus_connection_call(bus_.connection_, raw->destination.c_str(), raw->path.c_str(), raw->interface,
                           raw->method, parameters, raw->replyType ? G_VARIANT_TYPE(raw->replyType) : nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, cancellable_, &Batch::finished, raw);
    if (parameters) g_variant_unref(parameters);
}

AtspiBus::Batch::PeerCalls& AtspiBus::Batch::watch(DBusPeerSocket& peer, const std::string& destination) {
    for (auto& waiting : peers_) {
        if (waiting->peer == &peer) return *waiting;
    }
    auto waiting = std::make_unique<PeerCalls>();
    waiting->batch = this;
    waiting->peer = &peer;
    waiting->destination = destination;
    waiting->source = g_unix_fd_source_new(peer.fd(), G_IO_IN);
    g_source_set_callback(
        waiting->source,
        G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
            auto* watched = static_cast<PeerCalls*>(data);
            watched->batch->receive(*watched);
            // A peer that hung up stays readable: listening on would spin.
            return watched->peer->broken() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        }),
        waiting.get(), nullptr);
    g_source_attach(waiting->source, bus_.context_);
    peers_.push_back(std::move(waiting));
    return *peers_.back();
}

void AtspiBus::Batch::receive(PeerCalls& waiting) {
    for (DBusPeerSocket::Reply& reply : waiting.peer->receive()) {
        const auto found = waiting.calls.find(reply.serial);
        if (found == waiting.calls.end()) {
            // The answer to a call given up on earlier.
            if (reply.body) g_variant_unref(reply.body);
            continue;
        }
        std::unique_ptr<Call> call = std::move(found->second.call);
        waiting.calls.erase(found);
        --outstanding_;
        if (reply.wire) {
            // Only a body of the type asked for is read.
            if (call->replyType && "(" + reply.wire->signature + ")" == call->replyType) {
                call->onWireReply(reply.wire->body, reply.wire->littleEndian);
            } else {
                call->onReply(nullptr);
            }
            continue;
        }
        GVariant* body = reply.body;
        if (body && call->replyType && !g_variant_is_of_type(body, G_VARIANT_TYPE(call->replyType))) {
            g_variant_unref(body);
            body = nullptr;
        }
        call->onReply(body);
        if (body) g_variant_unref(body);
    }
    if (waiting.peer->broken()) failPeerCalls(waiting, std::nullopt);
}

void AtspiBus::Batch::failPeerCalls(PeerCalls& waiting, std::optional<Clock::time_point> sentBefore) {
    std::vector<std::unique_ptr<Call>> failed;
    while (!waiting.order.empty()) {
        const auto sent = waiting.calls.find(waiting.order.front());
        if (sent != waiting.calls.end()) {
            if (sentBefore && sent->second.at >= *sentBefore) break;
            failed.push_back(std::move(sent->second.call));
            waiting.calls.erase(sent);
            --outstanding_;
        }
        waiting.order.pop_front();
    }
    if (failed.empty()) return;
    if (sentBefore) bus_.markUnresponsive(waiting.destination);
    for (auto& call : failed) call->onReply(nullptr);
}

void AtspiBus::Batch::flushPeers() {
    for (auto& waiting : peers_) {
        waiting->peer->flush();
        if (waiting->peer->broken()) failPeerCalls(*waiting, std::nullopt);
    }
}

void AtspiBus::Batch::stopWatching() {
    for (auto& waiting : peers_) {
        if (!g_source_is_destroyed(waiting->source)) g_source_destroy(waiting->source);
        g_source_unref(waiting->source);
        // Calls still listed here were answered by nobody within the bound.
        failPeerCalls(*waiting, std::nullopt);
    }
    peers_.clear();
}

void AtspiBus::Batch::run(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    if (!cancellable_) cancellable_ = g_cancellable_new();
    g_main_context_push_thread_default(bus_.context_);
    // Wakes the loop every few milliseconds so that the deadline is noticed.
    GSource* tick = g_timeout_source_new(5);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, bus_.context_);
    bool cancelled = false;
    for (;;) {
        while (!queued_.empty()) {
            std::vector<std::unique_ptr<Call>> issuing;
            issuing.swap(queued_);
            for (auto& call : issuing) issue(std::move(call), deadline, cancelled);
        }
        flushPeers();
        if (outstanding_ == 0) break;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < peers_.size(); ++i) failPeerCalls(*peers_[i], now - callTimeout);
        if (!cancelled && now >= deadline) {
            cancelled = true;
            g_cancellable_cancel(cancellable_);
            for (std::size_t i = 0; i < peers_.size(); ++i) failPeerCalls(*peers_[i], std::nullopt);
        }
        if (!queued_.empty() || outstanding_ == 0) continue;
        std::vector<pollfd> unwritten;
        for (auto& waiting : peers_) {
            if (waiting->peer->hasUnwritten()) unwritten.push_back({waiting->peer->fd(), POLLOUT, 0});
        }
        if (unwritten.empty()) {
            g_main_context_iteration(bus_.context_, TRUE);
        } else {
            // A peer slow to read: wait for room, still taking its answers,
            // so that neither side blocks writing to the other.
            ::poll(unwritten.data(), unwritten.size(), 1);
            g_main_context_iteration(bus_.context_, FALSE);
        }
    }
    stopWatching();
    g_source_destroy(tick);
    g_source_unref(tick);
    g_main_context_pop_thread_default(bus_.context_);
}

GVariant* AtspiBus::call(const std::string& destination, const std::string& path, const char* interface,
                         const char* method, GVariant* parameters, const char* replyType, bool* unanswered) {
    GVariant* kept = nullptr;
    const bool skipped = isUnresponsive(destination);
    const Clock::time_point started = Clock::now();
    Batch batch(*this);
    batch.add(destination, path, interface, method, parameters, replyType,
              [&kept](GVariant* reply) { kept = reply ? g_variant_ref(reply) : nullptr; });
    batch.run(callTimeout);
    // A refusal or a broken connection fails at once; only a call left
    // waiting runs the whole bound.
    if (unanswered) *unanswered = !kept && !skipped && Clock::now() - started >= callTimeout;
    return kept;
}

DBusPeerSocket* AtspiBus::peerFor(const std::string& destination) {
    const auto peer = peers_.find(destination);
    // One that hung up is left: the bus still reaches the application if it is there.
    if (peer == peers_.end() || !peer->second || peer->second->broken()) return nullptr;
    return peer->second.get();
}

bool AtspiBus::reachesDirectly(const std::string& destination) {
    DBusPeerSocket* peer = peerFor(destination);
    if (!peer) return false;
    pollfd watched{peer->fd(), POLLIN, 0};
    if (::poll(&watched, 1, 0) > 0) {
        // Only a hang-up or the answers to calls given up on can be there:
        // reading tells which, and drops the answers.
        for (DBusPeerSocket::Reply& reply : peer->receive()) {
            if (reply.body) g_variant_unref(reply.body);
        }
    }
    return !peer->broken();
}

void AtspiBus::connectDirectly(const std::string& destination) {
    if (peers_.count(destination) || isUnresponsive(destination)) return;
    peers_[destination] = nullptr;
    GVariant* reply = call(destination, atspiApplicationPath, "org.a11y.atspi.Application",
                           "GetApplicationBusAddress", nullptr, "(s)");
    if (!reply) return;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // Only a socket on this machine (the address is the application's
    // word), and bounded like a call: a hung application leaves us on the bus.
    if (address) peers_[destination] = DBusPeerSocket::open(address, callTimeout);
    g_variant_unref(reply);
}

GVariant* AtspiBus::callStartingService(const char* destination, const char* path, const char* interface,
                                       const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(callTimeout.count()), nullptr, &error);
    g_clear_error(&error);
    return reply;
}

} // namespace quillonix::platform::linux_desktop
