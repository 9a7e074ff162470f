#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

typedef struct _GVariant GVariant;

namespace quillonix::platform::linux_desktop {

// One object of an application's answer to the bulk read (Cache.GetItems,
// "a((so)(so)(so)iiassusau)"). The texts point into the reply, which must
// outlive the item.
struct AtspiCacheItem {
    std::string_view bus, path, parentBus, parentPath;
    std::int32_t index = 0, childCount = 0;
    std::uint32_t interfaces = 0;  // atspiinterface bits
    std::string_view name;
    std::uint32_t role = 0;
    std::string_view description;
    std::uint32_t states[2] = {0, 0};
};

// The bulk read is the largest reply of a tree read, hundreds of objects of
// a dozen values each: building a GVariant of it value by value and then
// taking it apart again cost as long as the application took to answer. So
// where the reply comes straight off an application's socket it is read
// from its D-Bus encoding as it is; elsewhere from the GVariant GDBus made.
struct AtspiCacheItems {
    // The body of a reply in D-Bus's encoding, the body's signature being
    // the one above. Nothing when any part is malformed: a length past
    // the end, a text without its terminator or not UTF-8, a missing
    // alignment byte, more than `mostItems`.
    static std::optional<std::vector<AtspiCacheItem>> fromWire(std::string_view body, bool littleEndian,
                                                                std::size_t mostItems);
    // A "(a((so)(so)(so)iiassusau))" reply.
    static std::vector<AtspiCacheItem> fromVariant(GVariant* reply, std::size_t mostItems);
};

} // namespace quillonix::platform::linux_desktop
