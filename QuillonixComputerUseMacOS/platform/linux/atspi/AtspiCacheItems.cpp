/*
 * Turns an application's bulk list of objects into flat items by two routes: fromWire walks the
 * raw D-Bus bytes, and fromVariant unpacks a GVariant. Both pass over the second object reference
 * of an entry, map interface names to bits and keep two words of states. The wire route has to
 * read the values in signature order, since each read goes on from where the last one ended.
 */
#include "platform/linux/atspi/AtspiCacheItems.h"

#include "platform/linux/atspi/AtspiReplies.h"
#include "platform/linux/atspi/AtspiTreeCache.h"
#include "platform/linux/dbus/DBusWireReader.h"

#include <glib.h>

namespace quillonix::platform::linux_desktop {
std::optional<std::vector<AtspiCacheItem>> AtspiCacheItems::fromWire(std::string_view body, bool littleEndian,
                                                                      std::size_t mostItems) {
    DBusWireReader reader(body, littleEndian);
    std::vector<AtspiCacheItem> items;
    const std::size_t end = reader.arrayEnd(8);
    while (!reader.failed() && reader.offset() < end) {
        if (items.size() >= mostItems) {
            // What is not kept need not be read; the rest is not looked at.
            return items;
        }
        AtspiCacheItem item;
        // D-Bus starts a struct at a multiple of 8, so an item that ends at offset 60 is followed
        // by one at 64. The nested pairs of bus and path are structs too and need the same step.
        reader.align(8);
        item.bus = reader.text();
        item.path = reader.text();
        reader.align(8);
        reader.text();  // the application, as the bulk read names it
        reader.text();
        reader.align(8);
        item.parentBus = reader.text();
        item.parentPath = reader.text();
        item.index = reader.i32();
        item.childCount = reader.i32();
        const std::size_t interfacesEnd = reader.arrayEnd(4);
        while (!reader.failed() && reader.offset() < interfacesEnd) {
            const std::string_view name = reader.text();
            if (!reader.failed()) item.interfaces |= atspiinterface::fromName(name);
        }
        // An array whose last element crosses its declared end puts the later fields out of place,
        // so the loop stops before this item is added.
        if (reader.overran(interfacesEnd)) break;
        item.name = reader.text();
        item.role = reader.u32();
        item.description = reader.text();
        const std::size_t statesEnd = reader.arrayEnd(4);
        // Words past the second are still read, to bring the reader to the next item. With one
        // word, states[1] stays 0.
        for (int word = 0; !reader.failed() && reader.offset() < statesEnd; ++word) {
            const std::uint32_t value = reader.u32();
            if (word < 2) item.states[word] = value;
        }
        if (reader.overran(statesEnd)) break;
        items.push_back(item);
    }
    // The list is the whole body: nothing may follow it.
    if (reader.failed() || reader.overran(end) || reader.offset() != end || end != body.size()) return std::nullopt;
    return items;
}

std::vector<AtspiCacheItem> AtspiCacheItems::fromVariant(GVariant* reply, std::size_t mostItems) {
    std::vector<AtspiCacheItem> items;
    GVariant* list = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    GVariant* entry = nullptr;
    // The limit is tested first, so that no entry is taken from the iterator and then left without
    // its unref.
    while (items.size() < mostItems && (entry = g_variant_iter_next_value(&iter)) != nullptr) {
        const gchar *bus = nullptr, *path = nullptr, *parentBus = nullptr, *parentPath = nullptr;
        const gchar *name = nullptr, *description = nullptr;
        GVariant* interfaces = nullptr;
        GVariant* states = nullptr;
        AtspiCacheItem item;
        // The & texts are borrowed, while the two @ arrays each come with a reference that is
        // released below. The nulls skip the application pair.
        g_variant_get(entry, "((&s&o)(so)(&s&o)ii@as&su&s@au)", &bus, &path, nullptr, nullptr, &parentBus,
                      &parentPath, &item.index, &item.childCount, &interfaces, &name, &item.role, &description,
                      &states);
        item.bus = bus;
        item.path = path;
        item.parentBus = parentBus;
        item.parentPath = parentPath;
        item.name = name;
        item.description = description;
        item.interfaces = atspiinterface::fromNames(interfaces);
        const auto [low, high] = stateWords(states);
        item.states[0] = low;
        item.states[1] = high;
        g_variant_unref(interfaces);
        g_variant_unref(states);
        // The texts point into the reply, which holds the entry's data.
        g_variant_unref(entry);
        items.push_back(item);
    }
    g_variant_unref(list);
    return items;
}

} // namespace quillonix::platform::linux_desktop
