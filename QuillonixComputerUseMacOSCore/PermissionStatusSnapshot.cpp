/*
 * Writes the two permission flags as JSON by hand; the inserted words are fixed literals, so no
 * escaping is needed.
 */
#include "QuillonixComputerUseMacOSCore/PermissionStatusSnapshot.h"

namespace quillonix::core {

namespace {

const char* grantText(bool granted) {
    return granted ? "granted" : "not-granted";
}

} // namespace

std::string PermissionStatusSnapshot::statusJSON() const {
    return std::string("{\"accessibility\":\"") + grantText(accessibilityGranted) + "\",\"screenshots\":\"" +
           grantText(screenshotsGranted) + "\"}";
}

} // namespace quillonix::core
