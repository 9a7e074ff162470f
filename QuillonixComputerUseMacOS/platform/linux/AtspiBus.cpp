/*
 * Finds the accessibility bus and carries calls to applications over it, so that a hung
 * application costs a bounded wait. discoverAddress and connect set up the bus connection; calls
 * are then queued in a Batch, whose run sends them without waiting between them and turns a
 * private main context until the last has been answered, has failed or was cancelled. call is a
 * batch of one. Destinations that time out are skipped for a while, and connectDirectly can move a
 * destination to a private connection, which connectionFor then picks for later calls.
 */
#include "platform/linux/AtspiBus.h"

#include "platform/linux/X11Connection.h"
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr int addressTimeoutMs = 500;
constexpr const char* atspiApplicationPath = "/org/a11y/atspi/accessible/root";
constexpr int pingTimeoutMs = 300;

std::optional<std::string> addressFromSessionBus() {
    // Only a bus named in the environment: GLib would otherwise autolaunch
    // one that outlives us.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Unset and empty are treated alike: no connection is tried and discoverAddress moves on to
    // its next source.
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
                                                  G_DBUS_CALL_FLAGS_NONE, addressTimeoutMs, nullptr, &error);
    if (reply) {
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        // The "(&s)" format lends a pointer into the reply, so the text is copied before the reply
        // is released.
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
    // The length is in units of four bytes, so 1024 reads at most 4096 bytes. A property of a type
    // other than STRING comes back with a count of 0 and yields no address.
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

// One queued or running call. The queue owns it until run releases it to GDBus as callback data;
// finished then takes ownership back and deletes it. interface, method and replyType are bare
// pointers, so the caller's strings must last until the call is issued, as literals do.
struct AtspiBus::Batch::Call {
    Batch* batch = nullptr;
    std::string destination;
    std::string path;
    const char* interface = nullptr;
    const char* method = nullptr;
    GVariant* parameters = nullptr;
    const char* replyType = nullptr;
    std::function<void(GVariant*)> onReply;
};

// Stops at the first source that gives a non-empty address; a null x11 skips the root window. The
// address is not tried here, so a stale one shows only when connect returns null.
std::optional<std::string> AtspiBus::discoverAddress(X11Connection* x11) {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return std::string(address);
    if (auto address = addressFromSessionBus()) return address;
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
    for (auto& [destination, peer] : peers_) {
        if (!peer) continue;
        // Not waited for: a hung application must not hold us up.
        g_dbus_connection_close(peer, nullptr, nullptr, nullptr);
        g_object_unref(peer);
    }
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    // Idle sources the connection left for this context go with it.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
}

// Asks the bus daemon itself for its id, so a hung application has no bearing on the result. No
// valid reply within 300 ms counts as false, whatever the reason.
bool AtspiBus::answers() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, pingTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

bool AtspiBus::isUnresponsive(const std::string& destination) {
    const auto found = unresponsiveUntil_.find(destination);
    if (found == unresponsiveUntil_.end()) return false;
    if (Clock::now() < found->second) return true;
    // An expired entry goes on the lookup that finds it, so no timer is needed and the destination
    // gets a fresh try.
    unresponsiveUntil_.erase(found);
    return false;
}

void AtspiBus::markUnresponsive(const std::string& destination) {
    unresponsiveUntil_[destination] = Clock::now() + unresponsivePause;
}

AtspiBus::Batch::Batch(AtspiBus& bus) : bus_(bus) {}

// Calls still queued here were never run; they are dropped without their onReply being called.
AtspiBus::Batch::~Batch() {
    for (auto& call : queued_) {
        if (call->parameters) g_variant_unref(call->parameters);
    }
    if (cancellable_) g_object_unref(cancellable_);
}

// Nothing is sent before run. Floating parameters are sunk here, which makes the batch the owner
// of one reference until the call is issued. An onReply may itself add to the batch, and the run
// in progress picks the new call up.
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

void AtspiBus::Batch::finished(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Only a timeout marks the destination. A cancellation at the batch's deadline does not, since
    // the call may have been sent just before it.
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        call->batch->bus_.markUnresponsive(call->destination);
    }
    g_clear_error(&error);
    --call->batch->outstanding_;
    // The reply is lent: onReply gets null on failure and must take its own reference to keep the
    // reply any longer.
    call->onReply(reply);
    if (reply) g_variant_unref(reply);
}

void AtspiBus::Batch::run(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    if (!cancellable_) cancellable_ = g_cancellable_new();
    // GDBus delivers an asynchronous result to the context that is thread-default when the call is
    // made, so the push must come before the first call is issued.
    g_main_context_push_thread_default(bus_.context_);
    // Wakes the loop every few milliseconds so that the deadline is noticed.
    GSource* tick = g_timeout_source_new(5);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, bus_.context_);
    bool cancelled = false;
    for (;;) {
        while (!queued_.empty()) {
            // Swapped out because an onReply called in the loop below may add to queued_, which
            // would invalidate the iteration; the outer while then takes up what was added.
            std::vector<std::unique_ptr<Call>> issuing;
            issuing.swap(queued_);
            for (auto& call : issuing) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                // Such calls get a null reply on the spot, so once a destination is marked, its
                // unsent calls cost no further wait.
                if (cancelled || left.count() <= 0 || bus_.isUnresponsive(call->destination)) {
                    if (call->parameters) g_variant_unref(g_variant_ref_sink(call->parameters));
                    call->parameters = nullptr;
                    call->onReply(nullptr);
                    continue;
                }
                // The shorter of the time left and callTimeout, plus one millisecond: with 40 ms
                // left and a longer callTimeout, the call gets 41 ms.
                const int timeout = static_cast<int>(std::min(left, callTimeout).count()) + 1;
                GVariant* parameters = call->parameters;
                call->parameters = nullptr;
                Call* raw = call.release();
                ++outstanding_;
                GDBusConnection* connection = bus_.connectionFor(raw->destination);
                // A private connection has no bus to route by name.
                const char* destination = connection == bus_.connection_ ? raw->destination.c_str() : nullptr;
                // The parameters were sunk when queued; the call consumes that reference.
                g_dbus_connection_call(connection, destination, raw->path.c_str(),
                                       raw->interface, raw->method, parameters,
                                       raw->replyType ? G_VARIANT_TYPE(raw->replyType) : nullptr,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, cancellable_,
                                       &Batch::finished, raw);
                // GDBus takes over only floating parameters, and these were sunk in add, so the
                // batch drops its own reference here.
                if (parameters) g_variant_unref(parameters);
            }
        }
        if (outstanding_ == 0) break;
        // Cancelling does not end the loop. Each issued call still points to this batch and to
        // whatever its onReply captured, so the loop turns until the last one has come back
        // through finished.
        if (!cancelled && Clock::now() >= deadline) {
            cancelled = true;
            g_cancellable_cancel(cancellable_);
        }
        g_main_context_iteration(bus_.context_, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    g_main_context_pop_thread_default(bus_.context_);
}

// Blocks for one answer. finished releases its reference after the callback, so the lambda takes
// another, which the caller must unref. Null stands for a timeout, an error or a reply that does
// not match replyType.
GVariant* AtspiBus::call(const std::string& destination, const std::string& path, const char* interface,
                         const char* method, GVariant* parameters, const char* replyType) {
    GVariant* kept = nullptr;
    Batch batch(*this);
    batch.add(destination, path, interface, method, parameters, replyType,
              [&kept](GVariant* reply) { kept = reply ? g_variant_ref(reply) : nullptr; });
    batch.run(callTimeout);
    return kept;
}

GDBusConnection* AtspiBus::connectionFor(const std::string& destination) {
    const auto peer = peers_.find(destination);
    if (peer == peers_.end() || !peer->second) return connection_;
    if (!g_dbus_connection_is_closed(peer->second)) return peer->second;
    // The application closed it; the bus still reaches it if it is there.
    g_object_unref(peer->second);
    // The entry is set to null rather than erased, which keeps connectDirectly from trying this
    // destination again.
    peer->second = nullptr;
    return connection_;
}

void AtspiBus::connectDirectly(const std::string& destination) {
    if (peers_.count(destination) || isUnresponsive(destination)) return;
    // Recorded before asking, so the question itself goes over the bus and a failure at a later
    // step is not retried. A destination skipped above as unresponsive gets no entry and can be
    // tried later.
    peers_[destination] = nullptr;
    GVariant* reply = call(destination, atspiApplicationPath, "org.a11y.atspi.Application",
                           "GetApplicationBusAddress", nullptr, "(s)");
    if (!reply) return;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // Only a socket on this machine: the address is the application's word.
    const std::string_view local = "unix:";
    if (address && std::string_view(address).substr(0, local.size()) == local) {
        peers_[destination] = openPrivateConnection(address);
    }
    g_variant_unref(reply);
}

// Connecting includes the application's answer to the authentication, so
// it is bounded like a call: a hung application leaves us on the bus.
GDBusConnection* AtspiBus::openPrivateConnection(const std::string& address) {
    struct Opening {
        GDBusConnection* connection = nullptr;
        bool done = false;
        bool abandoned = false;
    };
    // On the heap because the result can arrive after this function has given up. In that case the
    // callback closes the connection and deletes this object; otherwise the function deletes it.
    auto* opening = new Opening;
    GCancellable* cancellable = g_cancellable_new();
    g_main_context_push_thread_default(context_);
    // Without the message bus flag that connect passes, since the other end is the application and
    // expects no Hello.
    g_dbus_connection_new_for_address(
        address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancellable,
        [](GObject*, GAsyncResult* result, void* data) {
            auto* opened = static_cast<Opening*>(data);
            GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
            if (opened->abandoned) {
                if (connection) {
                    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
                    g_object_unref(connection);
                }
                delete opened;
                return;
            }
            opened->connection = connection;
            opened->done = true;
        },
        opening);
    GSource* tick = g_timeout_source_new(5);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    const auto deadline = Clock::now() + callTimeout;
    // After a cancel the answer comes at once; the grace is for a loaded machine.
    const auto givenUp = deadline + callTimeout;
    // The attempt is cancelled after callTimeout and no longer waited for after twice that.
    // Cancelling again on later turns has no effect. done is also set when connecting failed, with
    // a null connection.
    while (!opening->done && Clock::now() < givenUp) {
        if (Clock::now() >= deadline) g_cancellable_cancel(cancellable);
        g_main_context_iteration(context_, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable);
    if (!opening->done) {
        opening->abandoned = true;
        return nullptr;
    }
    GDBusConnection* connection = opening->connection;
    delete opening;
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

// Passes no flags, so the bus may start the service, which batch calls rule out with
// NO_AUTO_START. It blocks for up to callTimeout, takes a reply of any type and leaves the
// unresponsive list alone. The caller owns the reply; null means failure.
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
