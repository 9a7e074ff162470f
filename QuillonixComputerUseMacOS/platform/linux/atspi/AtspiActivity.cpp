#include "platform/linux/atspi/AtspiActivity.h"

#include <gio/gio.h>

#include <string_view>
#include <utility>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr int callTimeoutMs = 500;
constexpr const char* eventInterfaces[] = {"org.a11y.atspi.Event.Object", "org.a11y.atspi.Event.Window",
                                           "org.a11y.atspi.Event.Document"};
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
    // A page navigation: its document is busy until it has loaded.
    "object:state-changed:busy",     "document:load-complete",        "document:load-stopped",
    "document:reload",
};

// The first string and integer of an event's parameters: its detail ("busy"
// for a state change) and detail1 (1 when the state was set).
std::pair<std::string, int> eventDetail(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(parameters) < 2) {
        return {};
    }
    std::pair<std::string, int> detail;
    GVariant* kind = g_variant_get_child_value(parameters, 0);
    if (g_variant_is_of_type(kind, G_VARIANT_TYPE_STRING)) detail.first = g_variant_get_string(kind, nullptr);
    g_variant_unref(kind);
    GVariant* detail1 = g_variant_get_child_value(parameters, 1);
    if (g_variant_is_of_type(detail1, G_VARIANT_TYPE_INT32)) detail.second = g_variant_get_int32(detail1);
    g_variant_unref(detail1);
    return detail;
}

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

class AtspiActivity::Listener {
public:
    using Notice = std::function<void(int pid, bool document, const std::string& event,
                                      const std::pair<std::string, int>& detail)>;

    static std::unique_ptr<Listener> open(const std::string& busAddress, Notice notice) {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        if (!connection) return nullptr;
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        return std::unique_ptr<Listener>(new Listener(connection, std::move(notice)));
    }

    ~Listener() {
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

    bool closed() const { return g_dbus_connection_is_closed(connection_); }

private:
    Listener(GDBusConnection* connection, Notice notice)
        : connection_(connection), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)),
          notice_(std::move(notice)) {
        // Signal callbacks run in the context that was the thread's default
        // when they were subscribed: ours, which only our thread runs.
        g_main_context_push_thread_default(context_);
        for (std::size_t index = 0; index < std::size(eventInterfaces); ++index) {
            subscriptions_[index] = g_dbus_connection_signal_subscribe(connection_, nullptr, eventInterfaces[index],
                                                                       nullptr, nullptr, nullptr,
                                                                       G_DBUS_SIGNAL_FLAGS_NONE, &Listener::noticed,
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

    static void noticed(GDBusConnection*, const char* sender, const char*, const char* interface, const char* member,
                        GVariant* parameters, void* self) {
        auto* listener = static_cast<Listener*>(self);
        if (!sender || !interface || !member) return;
        const std::optional<int> pid = listener->pidOf(sender);
        if (!pid) return;
        listener->notice_(*pid, std::string_view(interface) == "org.a11y.atspi.Event.Document", member,
                          eventDetail(parameters));
    }

    // Asked once per sender; an application keeps its bus name for its life.
    std::optional<int> pidOf(const std::string& sender) {
        if (const auto known = pidBySender_.find(sender); known != pidBySender_.end()) return known->second;
        std::optional<int> pid;
        if (GVariant* reply = callBus(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                      g_variant_new("(s)", sender.c_str()), "(u)")) {
            guint32 value = 0;
            g_variant_get(reply, "(u)", &value);
            g_variant_unref(reply);
            if (value > 0) pid = static_cast<int>(value);
        }
        // Names of applications that have gone are never seen again; a
        // bounded map keeps a long session from growing it.
        if (pidBySender_.size() >= 4096) pidBySender_.clear();
        pidBySender_[sender] = pid;
        return pid;
    }

    GDBusConnection* connection_;
    GMainContext* context_;
    GMainLoop* loop_;
    Notice notice_;
    unsigned subscriptions_[3] = {0, 0, 0};
    std::thread thread_;
    // Event thread only.
    std::map<std::string, std::optional<int>> pidBySender_;
};

std::unique_ptr<AtspiActivity> AtspiActivity::listen(BusDiscovery discover) {
    std::unique_ptr<AtspiActivity> activity(new AtspiActivity(std::move(discover)));
    const std::optional<std::string> address = activity->discover_();
    if (!address) return nullptr;
    activity->listener_ = Listener::open(*address, [self = activity.get()](int pid, bool document,
                                                                           const std::string& event,
                                                                           const std::pair<std::string, int>& detail) {
        self->noticed(pid, document, event, detail);
    });
    if (!activity->listener_) return nullptr;
    return activity;
}

AtspiActivity::AtspiActivity(BusDiscovery discover) : discover_(std::move(discover)) {}

AtspiActivity::~AtspiActivity() {
    // Its thread reports into the maps, which go before it otherwise.
    std::lock_guard lock(listenerMutex_);
    listener_.reset();
}

void AtspiActivity::noticed(int pid, bool document, const std::string& event,
                            const std::pair<std::string, int>& detail) {
    const std::chrono::nanoseconds now = steadyNow();
    std::optional<bool> loading;
    if (document) {
        loading = event == "Reload";
    } else if (event == "StateChanged") {
        if (detail.first == "busy") loading = detail.second != 0;
    }
    {
        std::lock_guard lock(mutex_);
        lastByPid_[pid] = now;
        if (loading == true) {
            // A page's frames load one inside the other: the first start counts.
            loadingByPid_.try_emplace(pid, now);
        } else if (loading == false) {
            loadingByPid_.erase(pid);
        }
    }
    noticed_.notify_all();
}

std::optional<std::chrono::nanoseconds> AtspiActivity::waitForNotice(int pid, std::chrono::nanoseconds after,
                                                                     std::chrono::nanoseconds until) {
    followBus();
    const auto newer = [&]() -> std::optional<std::chrono::nanoseconds> {
        const auto found = lastByPid_.find(pid);
        if (found == lastByPid_.end() || found->second <= after) return std::nullopt;
        return found->second;
    };
    std::unique_lock lock(mutex_);
    // Notices are stamped with the steady clock, so the bound is one too.
    const std::chrono::steady_clock::time_point deadline{
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(until)};
    noticed_.wait_until(lock, deadline, [&] { return newer().has_value(); });
    return newer();
}

void AtspiActivity::followBus() {
    std::lock_guard lock(listenerMutex_);
    if (listener_ && !listener_->closed()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextAttempt_) return;
    nextAttempt_ = now + std::chrono::seconds(1);
    // Its thread is joined without mutex_ held: its last callback may wait for it.
    listener_.reset();
    const std::optional<std::string> address = discover_();
    if (!address) return;
    listener_ = Listener::open(*address, [this](int pid, bool document, const std::string& event,
                                                const std::pair<std::string, int>& detail) {
        noticed(pid, document, event, detail);
    });
}

std::optional<std::chrono::nanoseconds> AtspiActivity::loadingSince(int pid) {
    followBus();
    std::lock_guard lock(mutex_);
    const auto found = loadingByPid_.find(pid);
    if (found == loadingByPid_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::chrono::nanoseconds> AtspiActivity::lastNotice(int pid) {
    followBus();
    std::lock_guard lock(mutex_);
    const auto found = lastByPid_.find(pid);
    if (found == lastByPid_.end()) return std::nullopt;
    return found->second;
}

} // namespace quillonix::platform::linux_desktop
