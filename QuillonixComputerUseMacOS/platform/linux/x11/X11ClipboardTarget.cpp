/*
 * Compares the whole atom name, case included, with a fixed list: "TARGETS" is found, "targets"
 * and "UTF8_STRING" are not, and a name the list lacks counts as content.
 */
#include "platform/linux/x11/X11ClipboardTarget.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillonix::platform::linux_desktop {

bool isClipboardMetaTarget(const std::string& name) {
    static constexpr std::array<std::string_view, 16> meta = {
        "TARGETS",     "MULTIPLE",  "TIMESTAMP",  "DELETE",       "SAVE_TARGETS", "INSERT_SELECTION",
        "INSERT_PROPERTY", "LENGTH", "LIST_LENGTH", "INCR",       "HOST_NAME",    "USER",
        "CLIENT_WINDOW", "OWNER_OS", "PROCESS",   "TASK",
    };
    return std::find(meta.begin(), meta.end(), name) != meta.end();
}

} // namespace quillonix::platform::linux_desktop
