#include "platform/linux/atspi/AtspiToolkit.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace quillonix::platform::linux_desktop {
namespace {

bool named(const std::string& name, std::string_view expected) {
    if (name.size() != expected.size()) return false;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (std::tolower(static_cast<unsigned char>(name[at])) != expected[at]) return false;
    }
    return true;
}

bool isBrowser(const std::string& name) { return named(name, "gecko") || named(name, "chromium"); }

} // namespace

bool AtspiToolkit::answersGetAll() const { return named(name, "gtk") || isBrowser(name); }

bool AtspiToolkit::keepsActions() const { return !name.empty() && !isBrowser(name); }

bool AtspiToolkit::pathsNameOneObject() const {
    if (isBrowser(name)) return true;
    return named(name, "gtk") && !version.empty() && std::isdigit(static_cast<unsigned char>(version.front())) &&
           std::strtol(version.c_str(), nullptr, 10) == 3;
}

bool AtspiToolkit::placesInWindow() const {
    if (!named(name, "gtk")) return false;
    if (version.empty() || !std::isdigit(static_cast<unsigned char>(version.front()))) return false;
    return std::strtol(version.c_str(), nullptr, 10) >= 4;
}

} // namespace quillonix::platform::linux_desktop
