#pragma once

#include <cstdint>
#include <optional>
#include <string>

typedef struct _GVariant GVariant;

namespace quillonix::platform::linux_desktop {

// A method call in D-Bus's encoding (little-endian, no destination: the
// peer is the only one on the socket), written directly. A tree read makes
// hundreds of calls whose arguments are a number or two; GDBus builds a
// message object and a table of header fields for each before it writes
// any. Nothing for arguments other than a tuple of basic values (numbers,
// booleans, texts, paths), which GDBus writes instead.
std::optional<std::string> writeMethodCall(std::uint32_t serial, const char* path, const char* interface,
                                           const char* method, GVariant* parameters);

} // namespace quillonix::platform::linux_desktop
