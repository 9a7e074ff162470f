#include "platform/linux/atspi/AtspiAllText.h"

#include <gio/gio.h>

#include <memory>

namespace quillonix::platform::linux_desktop {
namespace {

std::optional<std::string> textOf(GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    return std::string(text ? text : "");
}

std::optional<gint32> countOf(GVariant* reply) {
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::optional<gint32> count;
    if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_INT32)) count = g_variant_get_int32(boxed);
    if (boxed) g_variant_unref(boxed);
    return count;
}

} // namespace

void AtspiAllText::add(AtspiBus::Batch& batch, const std::string& bus, const std::string& path,
                       std::function<void(std::optional<std::string>)> onText) {
    auto done = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(onText));
    batch.add(bus, path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)",
              [&batch, bus, path, done](GVariant* reply) {
                  std::optional<std::string> text = textOf(reply);
                  if (!text || !text->empty()) return (*done)(std::move(text));
                  batch.add(bus, path, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.a11y.atspi.Text", "CharacterCount"), "(v)",
                            [&batch, bus, path, done](GVariant* counted) {
                                const std::optional<gint32> count = countOf(counted);
                                if (!count || *count <= 0) return (*done)(std::string());
                                batch.add(bus, path, "org.a11y.atspi.Text", "GetText",
                                          g_variant_new("(ii)", 0, *count), "(s)", [done](GVariant* full) {
                                              // The first answer stands when the second fails.
                                              (*done)(textOf(full).value_or(std::string()));
                                          });
                            });
              });
}

std::optional<std::string> AtspiAllText::read(AtspiBus& bus, const std::string& destination, const std::string& path) {
    std::optional<std::string> text;
    AtspiBus::Batch batch(bus);
    add(batch, destination, path, [&text](std::optional<std::string> read) { text = std::move(read); });
    // Three calls, one after the other, at most.
    batch.run(3 * AtspiBus::callTimeout);
    return text;
}

} // namespace quillonix::platform::linux_desktop
