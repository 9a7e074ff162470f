// The bulk read's reply read from D-Bus's encoding as it came, against
// GLib's reading of the same reply.
#include <gtest/gtest.h>

#include "platform/linux/atspi/AtspiCacheItems.h"
#include "platform/linux/atspi/AtspiTreeCache.h"

#include <gio/gio.h>

#include <cstring>
#include <string>

namespace quillonix::platform::linux_desktop {
namespace {

// Objects as GTK and LibreOffice give them: Unicode and empty texts, an
// interface nobody knows, a parent on another bus, texts of every length
// modulo the alignments.
GVariant* sampleReply() {
    // Returns a reply owned by the caller, who must release it with g_variant_unref.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a((so)(so)(so)iiassusau)"));
    struct Sample {
        const char* path;
        const char* parentBus;
        const char* parentPath;
        const char* name;
        const char* description;
        std::vector<const char*> interfaces;
        // The values are chosen to expose misreadings: 0x12345678 has four different bytes, so a
        // wrong byte order changes it, and 1U << 31 sets the top bit.
        std::uint32_t role, states0, states1;
        // Signed, and the samples use -1 for both, so a reader that took them as unsigned would
        // differ.
        std::int32_t index, children;
    };
    const std::vector<Sample> samples = {
        {"/org/a11y/atspi/accessible/root", ":1.0", "/org/a11y/atspi/accessible/root", "gtk3-widget-factory", "",
         {"org.a11y.atspi.Accessible", "org.a11y.atspi.Application"}, 75, 0, 0, -1, 2},
        {"/org/a11y/atspi/accessible/1", ":1.7", "/org/a11y/atspi/accessible/root", "Grüße ✓ — ハロー", "a",
         {"org.a11y.atspi.Component", "org.a11y.atspi.Action", "org.example.Unknown"}, 23, 0x12345678, 0x9, 0, 3},
        {"/org/a11y/atspi/accessible/22", ":1.7", "/org/a11y/atspi/accessible/1", "", "described at length",
         {}, 43, 1U << 31, 0, 2, -1},
        {"/o", ":1.7", "/org/a11y/atspi/accessible/1", "ab", "abc",
         {"org.a11y.atspi.Text", "org.a11y.atspi.EditableText", "org.a11y.atspi.Value", "org.a11y.atspi.Table"}, 79,
         7, 8, 1, 0},
    };
    for (const Sample& sample : samples) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const char* name : sample.interfaces) g_variant_builder_add(&names, "s", name);
        GVariantBuilder states;
        g_variant_builder_init(&states, G_VARIANT_TYPE("au"));
        g_variant_builder_add(&states, "u", sample.states0);
        g_variant_builder_add(&states, "u", sample.states1);
        // The arguments must follow the type string exactly, as nothing checks them at compile
        // time: object, root, parent, index, child count, interfaces, name, role, description,
        // states. Passing &names and &states ends those inner builders, so they need no clearing.
        g_variant_builder_add(&items, "((so)(so)(so)iiassusau)", ":1.7", sample.path, ":1.7",
                              "/org/a11y/atspi/accessible/root", sample.parentBus, sample.parentPath, sample.index,
                              sample.children, &names, sample.name, sample.role, sample.description, &states);
    }
    // Sinking the floating reference makes it a real one. Otherwise the first message given the
    // reply as its body would take it over, and the tests use one reply for several messages.
    return g_variant_ref_sink(g_variant_new("(a((so)(so)(so)iiassusau))", &items));
}

// The body of a message carrying `reply`, as a peer writes it.
std::string wireBody(GVariant* reply, GDBusMessageByteOrder order) {
    // A method call serves as the carrier because it needs no earlier message to answer, and the
    // body is encoded the same way in either kind. The serial is set because D-Bus doesn't allow
    // zero.
    GDBusMessage* message = g_dbus_message_new_method_call(nullptr, "/test", "test.Peer", "Items");
    g_dbus_message_set_byte_order(message, order);
    g_dbus_message_set_serial(message, 1);
    g_dbus_message_set_body(message, reply);
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    std::uint32_t length = 0;
    // Bytes 4 to 7 of a D-Bus header hold the body's length in the message's own byte order, hence
    // the conversion for big endian.
    std::memcpy(&length, blob + 4, 4);
    if (order == G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN) length = GUINT32_FROM_BE(length);
    // The body is the last part of the message, so it starts `length` bytes before the end. D-Bus
    // starts it at a multiple of 8, so alignment counted from the body's first byte agrees with
    // alignment in the whole message.
    std::string body(reinterpret_cast<const char*>(blob) + size - length, length);
    g_free(blob);
    g_object_unref(message);
    return body;
}

// Compares field by field so that a failure names the field, with the trace giving the item. The
// size check comes first and leaves this function on a mismatch, which keeps the loop from
// indexing past the shorter list; the calling test goes on.
void expectSame(const std::vector<AtspiCacheItem>& read, const std::vector<AtspiCacheItem>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].bus, expected[i].bus);
        EXPECT_EQ(read[i].path, expected[i].path);
        EXPECT_EQ(read[i].parentBus, expected[i].parentBus);
        EXPECT_EQ(read[i].parentPath, expected[i].parentPath);
        EXPECT_EQ(read[i].index, expected[i].index);
        EXPECT_EQ(read[i].childCount, expected[i].childCount);
        EXPECT_EQ(read[i].interfaces, expected[i].interfaces);
        EXPECT_EQ(read[i].name, expected[i].name);
        EXPECT_EQ(read[i].role, expected[i].role);
        EXPECT_EQ(read[i].description, expected[i].description);
        EXPECT_EQ(read[i].states[0], expected[i].states[0]);
        EXPECT_EQ(read[i].states[1], expected[i].states[1]);
    }
}

TEST(AtspiCacheItems, TheEncodingReadsAsGlibReadsItInBothByteOrders) {
    GVariant* reply = sampleReply();
    // GLib's reading serves as the reference. The limit of 100 is well above the four samples, so
    // nothing is dropped here.
    const std::vector<AtspiCacheItem> expected = AtspiCacheItems::fromVariant(reply, 100);
    ASSERT_EQ(expected.size(), 4U);
    // Two values are pinned by hand, so the test doesn't rest only on both readers agreeing. The
    // second sample names three interfaces, but org.example.Unknown sets no bit, which leaves two.
    EXPECT_EQ(expected[1].name, "Grüße ✓ — ハロー");
    EXPECT_EQ(expected[1].interfaces, atspiinterface::component | atspiinterface::action);
    for (const auto order : {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN}) {
        SCOPED_TRACE(order);
        const std::string body = wireBody(reply, order);
        const auto read = AtspiCacheItems::fromWire(body, order == G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, 100);
        // Nothing is returned for a malformed body, so this must hold before the result is
        // dereferenced.
        ASSERT_TRUE(read);
        expectSame(*read, expected);
        // Only as many as are kept are read.
        const auto firstTwo = AtspiCacheItems::fromWire(body, order == G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, 2);
        ASSERT_TRUE(firstTwo);
        // With a limit of 2 the reader stops after two of the four items, and the unread rest
        // doesn't count as a malformed body.
        expectSame(*firstTwo, {expected[0], expected[1]});
    }
    // An empty list is a list.
    GVariant* none = g_variant_ref_sink(g_variant_new_parsed("(@a((so)(so)(so)iiassusau) [],)"));
    const auto empty = AtspiCacheItems::fromWire(wireBody(none, G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN), true, 100);
    // The optional has a value that holds no items, which keeps an empty reply apart from one that
    // can't be read.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    g_variant_unref(none);
    g_variant_unref(reply);
}

// Starts from a body known to be well formed and spoils one thing at a time, so each refusal has a
// single cause.
TEST(AtspiCacheItems, AMalformedBodyReadsAsNothing) {
    GVariant* reply = sampleReply();
    const std::string body = wireBody(reply, G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN);
    g_variant_unref(reply);
    // Cut anywhere, the body is short of what its lengths promise.
    for (std::size_t length = 0; length < body.size(); ++length) {
        EXPECT_FALSE(AtspiCacheItems::fromWire(body.substr(0, length), true, 100)) << length;
    }
    // The name's position is searched for, so changes to the samples before it don't move the
    // spoiled bytes off their target.
    const std::size_t name = body.find("Grüße");
    ASSERT_NE(name, std::string::npos);
    // Works on a copy, so the cases don't add up.
    const auto changed = [&](std::size_t at, char value) {
        std::string copy = body;
        copy[at] = value;
        return copy;
    };
    // The fixed offsets follow from the layout: bytes 0 to 3 are the list's length, 4 to 7 pad to
    // the 8-byte alignment of the first struct, and 8 to 11 are the length of its first text. In
    // little endian, 0x7f in byte 11 makes that length over two thousand million, and in byte 2 it
    // makes the list over eight million bytes. `name + 2` is the first byte of "ü", and 0xff never
    // occurs in UTF-8. The byte right after the name is its terminating zero.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"padding that is not zero", changed(4, '\1')},
        {"a text longer than the body", changed(11, '\x7f')},
        {"a text that is not UTF-8", changed(name + 2, '\xff')},
        {"a text without its terminator", changed(name + std::strlen("Grüße ✓ — ハロー"), 'x')},
        {"a list longer than the body", changed(2, '\x7f')},
        {"a trailing byte", body + '\0'},
    };
    for (const auto& malformed : cases) {
        EXPECT_FALSE(AtspiCacheItems::fromWire(malformed.body, true, 100)) << malformed.what;
    }
}

} // namespace
} // namespace quillonix::platform::linux_desktop
