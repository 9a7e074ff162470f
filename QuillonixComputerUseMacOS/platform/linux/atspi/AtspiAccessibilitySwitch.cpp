#include "platform/linux/atspi/AtspiAccessibilitySwitch.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr int switchTimeoutMs = 1000;
constexpr const char* busService = "org.a11y.Bus";
constexpr const char* busPath = "/org/a11y/bus";

// A private connection, closed again, so nothing of it outlives the call.
GDBusConnection* sessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    return connection;
}

void close(GDBusConnection* connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

} // namespace

bool AtspiAccessibilitySwitch::set(bool on) {
    GDBusConnection* connection = sessionBus();
    if (!connection) return false;
    GError* error = nullptr;
    // The service may be started by this call: the bus launcher is
    // activated on demand.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, busService, busPath, "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on ? TRUE : FALSE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, switchTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    close(connection);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

bool AtspiAccessibilitySwitch::switchOn() {
    return set(true);
}

std::optional<bool> AtspiAccessibilitySwitch::read() {
    GDBusConnection* connection = sessionBus();
    if (!connection) return std::nullopt;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, busService, busPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        switchTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    close(connection);
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::optional<bool> on;
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN)) on = g_variant_get_boolean(boxed) != FALSE;
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return on;
}

bool AtspiAccessibilitySwitch::isOn() {
    return read().value_or(false);
}

AccessibilitySwitchHold::AccessibilitySwitchHold() {
    const std::optional<bool> before = AtspiAccessibilitySwitch::read();
    // Only a switch known to have been off, and that we turned on, is ours
    // to turn off again.
    const bool turnedOn = AtspiAccessibilitySwitch::switchOn();
    owed_ = turnedOn && before == false;
}

AccessibilitySwitchHold::~AccessibilitySwitchHold() {
    release();
}

void AccessibilitySwitchHold::release() {
    std::lock_guard lock(mutex_);
    if (!owed_) return;
    owed_ = false;
    AtspiAccessibilitySwitch::set(false);
}

} // namespace quillonix::platform::linux_desktop
