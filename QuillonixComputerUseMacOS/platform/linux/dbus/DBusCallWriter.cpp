/*
 * Encodes a D-Bus method call as little-endian bytes appended to a string. writeMethodCall first
 * has writeBody encode the arguments into a buffer of their own, because the header in front of
 * them must state the body's length and signature. It then writes the header through a second
 * WireWriter, patches in the length of the fields once they are written, and joins the two. An
 * argument that is not a basic value makes the whole call come back as nothing, so that the caller
 * can encode it another way.
 */
#include "platform/linux/dbus/DBusCallWriter.h"

#include <glib.h>

#include <cstring>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr char methodCall = 1;
constexpr char pathField = 1, interfaceField = 2, memberField = 3, signatureField = 8;

// Appends in D-Bus's encoding; alignment counts from the start of `out`,
// which starts a message or a body (both at a multiple of 8).
class WireWriter {
public:
    explicit WireWriter(std::string& out) : out_(out) {}

    // Pads with zeros, as D-Bus requires: at size 5, align(4) adds three and the next value starts
    // at 8.
    void align(std::size_t boundary) {
        while (out_.size() % boundary != 0) out_ += '\0';
    }
    void byte(char value) { out_ += value; }
    void u16(std::uint16_t value) {
        align(2);
        out_ += static_cast<char>(value & 0xFF);
        out_ += static_cast<char>(value >> 8);
    }
    void u32(std::uint32_t value) {
        align(4);
        // Lowest byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8) out_ += static_cast<char>(value >> shift & 0xFF);
    }
    void u64(std::uint64_t value) {
        align(8);
        for (int shift = 0; shift < 64; shift += 8) out_ += static_cast<char>(value >> shift & 0xFF);
    }
    // The length leaves out the closing zero: "abc" writes 3, then four bytes.
    void text(const char* value, std::size_t length) {
        u32(static_cast<std::uint32_t>(length));
        out_.append(value, length);
        out_ += '\0';
    }
    // The length is a single byte here, so no alignment comes before it.
    void signature(const char* value, std::size_t length) {
        byte(static_cast<char>(length));
        out_.append(value, length);
        out_ += '\0';
    }
    // A header field: its code and a variant of one basic type.
    void field(char code, char type, const char* value) {
        // Each field is a struct, and D-Bus starts structs at a multiple of 8.
        align(8);
        byte(code);
        const char typeSignature[] = {type, '\0'};
        signature(typeSignature, 1);
        const std::size_t length = std::strlen(value);
        if (type == 'g') {
            signature(value, length);
        } else {
            text(value, length);
        }
    }

private:
    std::string& out_;
};

// The body of a tuple of basic values; false for anything else.
bool writeBody(GVariant* parameters, std::string& body, std::string& signature) {
    // Offsets count from the body's own start, which holds in the message because the header is
    // padded to 8 before the body is added.
    WireWriter writer(body);
    const gsize count = g_variant_n_children(parameters);
    for (gsize index = 0; index < count; ++index) {
        GVariant* value = g_variant_get_child_value(parameters, index);
        // One letter is enough to tell: containers begin with a letter or bracket that has no case
        // below, such as 'a' for an array, and reach the default.
        const char type = *g_variant_get_type_string(value);
        bool written = true;
        switch (type) {
        case 'y': writer.byte(static_cast<char>(g_variant_get_byte(value))); break;
        case 'b': writer.u32(g_variant_get_boolean(value) ? 1 : 0); break;
        case 'n': writer.u16(static_cast<std::uint16_t>(g_variant_get_int16(value))); break;
        case 'q': writer.u16(g_variant_get_uint16(value)); break;
        case 'i': writer.u32(static_cast<std::uint32_t>(g_variant_get_int32(value))); break;
        case 'u': writer.u32(g_variant_get_uint32(value)); break;
        case 'x': writer.u64(static_cast<std::uint64_t>(g_variant_get_int64(value))); break;
        case 't': writer.u64(g_variant_get_uint64(value)); break;
        case 'd': {
            const double number = g_variant_get_double(value);
            std::uint64_t bits = 0;
            // Copies the bits unchanged so that u64 can put them in little-endian order.
            std::memcpy(&bits, &number, sizeof bits);
            writer.u64(bits);
            break;
        }
        case 's':
        case 'o': {
            gsize length = 0;
            const gchar* text = g_variant_get_string(value, &length);
            writer.text(text, length);
            break;
        }
        case 'g': {
            gsize length = 0;
            const gchar* text = g_variant_get_string(value, &length);
            writer.signature(text, length);
            break;
        }
        default:
            written = false;
        }
        // The child is a reference of our own, so it is released before the early return too.
        g_variant_unref(value);
        if (!written) return false;
        // The tuple's brackets are left out: arguments (iu) give the signature "iu".
        signature += type;
    }
    return true;
}

} // namespace

std::optional<std::string> writeMethodCall(std::uint32_t serial, const char* path, const char* interface,
                                           const char* method, GVariant* parameters) {
    std::string body, bodySignature;
    if (parameters && !writeBody(parameters, body, bodySignature)) return std::nullopt;
    std::string message;
    WireWriter writer(message);
    writer.byte('l');
    writer.byte(methodCall);
    writer.byte('\0');  // flags: a reply is wanted
    writer.byte('\1');  // protocol version
    writer.u32(static_cast<std::uint32_t>(body.size()));
    writer.u32(serial);
    // Four single bytes and two numbers come before this one, so it lies at offset 12 and the
    // fields start at 16.
    writer.u32(0);  // the fields' length, filled in below
    const std::size_t fieldsStart = message.size();
    writer.field(pathField, 'o', path);
    writer.field(interfaceField, 's', interface);
    writer.field(memberField, 's', method);
    // A call without arguments has an empty body and carries no signature field.
    if (!bodySignature.empty()) writer.field(signatureField, 'g', bodySignature.c_str());
    const auto fieldsLength = static_cast<std::uint32_t>(message.size() - fieldsStart);
    for (int shift = 0; shift < 32; shift += 8) message[12 + shift / 8] = static_cast<char>(fieldsLength >> shift & 0xFF);
    // This padding belongs to neither length, so it comes after the fields are measured.
    writer.align(8);
    message += body;
    return message;
}

} // namespace quillonix::platform::linux_desktop
