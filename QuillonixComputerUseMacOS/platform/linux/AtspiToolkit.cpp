/*
 * Recognises GTK 4 and later from the toolkit's name, in any letter case, and its major version.
 */
#include "platform/linux/AtspiToolkit.h"

#include <cctype>
#include <cstdlib>

namespace quillonix::platform::linux_desktop {

bool AtspiToolkit::placesInWindow() const {
    if (name.size() != 3) return false;
    for (std::size_t at = 0; at < 3; ++at) {
        if (std::tolower(static_cast<unsigned char>(name[at])) != "gtk"[at]) return false;
    }
    if (version.empty() || !std::isdigit(static_cast<unsigned char>(version.front()))) return false;
    // Parsing stops at the dot: "4.8.3" gives 4, "3.24" gives 3.
    return std::strtol(version.c_str(), nullptr, 10) >= 4;
}

} // namespace quillonix::platform::linux_desktop
