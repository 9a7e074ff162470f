#include "platform/linux/atspi/AtspiActivity.h"

#include <gio/gio.h>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr int callTimeoutMs = 500;
constexpr const char* eventInterfaces[] = {"org.a11y.atspi.Event.Object", "org.a11y.atspi.Event.Window"};
// Applications send only the events some client registered for, and each
// one costs them a D-Bus message: bounds and every state flip would flood the
// bus while a page loads or a window is dragged. These are the changes an
// action shows as: text typed, a value or name set, children added or
// removed (a dialog's controls, a mode switch), a box checked or an item
// selected, a window opened or closed.
constexpr const char* registeredEvents[] = {
    "object:text-changed",         "object:children-changed",        "object:property-change:accessible-name",
    "object:property-change:accessible-value", "object:state-changed:checked", "object:state-changed:selected",
    "object:state-changed:expanded", "window:create",                 "window:destroy",
};

// The same time line as the system clock the agent sleeps on.
std::chrono::nanoseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

GVariant* callBus(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                  const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

} // namespace

std::unique_ptr<AtspiActivity> AtspiActivity::listen(const std::string& busAddress) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (!connection) return nullptr;
    return std::unique_ptr<AtspiActivity>(new AtspiActivity(connection));
}

AtspiActivity::AtspiActivity(GDBusConnection* connection)
    : connection_(connection), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    // Signal callbacks run in the context that was the thread's default when
    // they were subscribed: ours, which only our thread runs.
    g_main_context_push_thread_default(context_);
    for (std::size_t index = 0; index < std::size(eventInterfaces); ++index) {
        subscriptions_[index] = g_dbus_connection_signal_subscribe(connection_, nullptr, eventInterfaces[index],
                                                                   nullptr, nullptr, nullptr,
                                                                   G_DBUS_SIGNAL_FLAGS_NONE, &AtspiActivity::noticed,
                                                                   this, nullptr);
    }
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    // The registration lasts as long as this connection does.
    for (const char* event : registeredEvents) {
        if (GVariant* reply = callBus(connection_, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                      "org.a11y.atspi.Registry", "RegisterEvent",
                                      g_variant_new("(sass)", event, nullptr, ""), nullptr)) {
            g_variant_unref(reply);
        }
    }
}

AtspiActivity::~AtspiActivity() {
    for (unsigned subscription : subscriptions_) {
        if (subscription) g_dbus_connection_signal_unsubscribe(connection_, subscription);
    }
    g_main_loop_quit(loop_);
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void AtspiActivity::noticed(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant*,
                            void* self) {
    auto* activity = static_cast<AtspiActivity*>(self);
    if (!sender) return;
    const std::optional<int> pid = activity->pidOf(sender);
    if (!pid) return;
    std::lock_guard lock(activity->mutex_);
    activity->lastByPid_[*pid] = steadyNow();
}

// Asked once per sender; an application keeps its bus name for its life.
std::optional<int> AtspiActivity::pidOf(const std::string& sender) {
    if (const auto known = pidBySender_.find(sender); known != pidBySender_.end()) return known->second;
    std::optional<int> pid;
    if (GVariant* reply = callBus(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()), "(u)")) {
        guint32 value = 0;
        g_variant_get(reply, "(u)", &value);
        g_variant_unref(reply);
        if (value > 0) pid = static_cast<int>(value);
    }
    // Names of applications that have gone are never seen again; a bounded
    // map keeps a long session from growing it.
    if (pidBySender_.size() >= 4096) pidBySender_.clear();
    pidBySender_[sender] = pid;
    return pid;
}

std::optional<std::chrono::nanoseconds> AtspiActivity::lastNotice(int pid) {
    std::lock_guard lock(mutex_);
    const auto found = lastByPid_.find(pid);
    if (found == lastByPid_.end()) return std::nullopt;
    return found->second;
}

} // namespace quillonix::platform::linux_desktop
