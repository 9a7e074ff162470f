// One input is the body of a bulk-read reply in D-Bus's encoding. Reading it
// as it came must never crash or read past it; where GLib's own reader takes
// the same body, ours must take it too and read the same objects.

#include "platform/linux/atspi/AtspiCacheItems.h"

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using quillonix::platform::linux_desktop::AtspiCacheItem;
using quillonix::platform::linux_desktop::AtspiCacheItems;

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view itemsSignature = "a((so)(so)(so)iiassusau)";

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
}

// A little-endian method return carrying `body` under the items' signature.
std::string replyAround(std::string_view body) {
    std::string message = "l\2\0\1";
    put32(message, static_cast<std::uint32_t>(body.size()));
    put32(message, 1);  // serial
    std::string fields;
    fields += "\5\1u";
    fields += '\0';
    put32(fields, 7);  // reply serial, at a multiple of 4 in the message
    fields += "\x08\1g";
    fields += '\0';
    fields += static_cast<char>(itemsSignature.size());
    fields += itemsSignature;
    fields += '\0';
    put32(message, static_cast<std::uint32_t>(fields.size()));
    message += fields;
    while (message.size() % 8 != 0) message += '\0';
    message += body;
    return message;
}

bool same(const AtspiCacheItem& a, const AtspiCacheItem& b) {
    return a.bus == b.bus && a.path == b.path && a.parentBus == b.parentBus && a.parentPath == b.parentPath &&
           a.index == b.index && a.childCount == b.childCount && a.interfaces == b.interfaces && a.name == b.name &&
           a.role == b.role && a.description == b.description && a.states[0] == b.states[0] &&
           a.states[1] == b.states[1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t mostItems = 20000;
    const auto ours = AtspiCacheItems::fromWire(body, true, mostItems);
    // Also in the other byte order: lengths then mean other numbers.
    AtspiCacheItems::fromWire(body, false, mostItems);

    const std::string message = replyAround(body);
    GDBusMessage* parsed = g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(const_cast<char*>(message.data())),
                                                        message.size(), G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    if (!parsed) return 0;
    GVariant* reply = g_dbus_message_get_body(parsed);
    if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(a((so)(so)(so)iiassusau))"))) {
        const std::vector<AtspiCacheItem> theirs = AtspiCacheItems::fromVariant(reply, mostItems);
        require(ours.has_value());
        require(ours->size() == theirs.size());
        for (std::size_t i = 0; i < theirs.size(); ++i) require(same((*ours)[i], theirs[i]));
    }
    g_object_unref(parsed);
    return 0;
}
