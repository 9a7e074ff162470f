/*
 * Turns the GVariant replies of accessibility calls into plain C++ values. Each reply reader
 * checks the tuple type before unpacking, because g_variant_get needs a matching format, and
 * answers false or nullopt for a null or differently typed reply.
 */
#include "platform/linux/atspi/AtspiReplies.h"

#include <gio/gio.h>

namespace quillonix::platform::linux_desktop {

bool replyIsTrue(GVariant* reply) {
    if (!reply) return false;
    // The "b" format writes a gboolean, which is as wide as an int, so a C++ bool could not stand
    // here.
    gboolean result = FALSE;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) g_variant_get(reply, "(b)", &result);
    g_variant_unref(reply);
    return result;
}

std::optional<std::int32_t> integerReply(GVariant* reply) {
    if (!reply) return std::nullopt;
    std::optional<std::int32_t> value;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(i)"))) {
        gint32 number = 0;
        g_variant_get(reply, "(i)", &number);
        value = number;
    }
    g_variant_unref(reply);
    return value;
}

std::optional<std::string> stringReply(GVariant* reply) {
    if (!reply) return std::nullopt;
    std::optional<std::string> value;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
        const gchar* text = nullptr;
        // "&s" borrows the characters from the reply, so they are copied before the unref.
        g_variant_get(reply, "(&s)", &text);
        value = text ? text : "";
    }
    g_variant_unref(reply);
    return value;
}

std::array<std::uint32_t, 2> stateWords(GVariant* words) {
    gsize count = 0;
    const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
    // Missing words read as zero: an array holding only 5 gives {5, 0}.
    return {count > 0 ? bits[0] : 0U, count > 1 ? bits[1] : 0U};
}

std::optional<AtspiStates> statesReply(GVariant* reply) {
    if (!reply) return std::nullopt;
    std::optional<AtspiStates> value;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(au)"))) {
        // The child is a reference of its own, released separately from the reply.
        GVariant* words = g_variant_get_child_value(reply, 0);
        value = statesOf(words);
        g_variant_unref(words);
    }
    g_variant_unref(reply);
    return value;
}

} // namespace quillonix::platform::linux_desktop
