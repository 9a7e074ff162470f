#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// One conversion target of the CLIPBOARD selection by its atom name, with
// its bytes; `data` is missing when the owner lists it but would not give it.
struct X11ClipboardTarget {
    std::string name;
    std::optional<std::vector<std::uint8_t>> data;
    bool operator==(const X11ClipboardTarget&) const = default;
};

// Targets that describe the selection or act on it rather than hold its
// contents; they are neither read nor restored.
bool isClipboardMetaTarget(const std::string& name);

} // namespace quillonix::platform::linux_desktop
