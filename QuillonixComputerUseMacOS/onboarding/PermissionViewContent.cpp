/*
 * Maps a permission status to the window's heading, subheading and body; an absent status means
 * the check has not answered yet.
 */
#include "onboarding/PermissionViewContent.h"

#include "onboarding/PermissionTexts.h"

namespace quillonix {

PermissionViewContent PermissionViewContent::forStatus(const std::optional<core::PermissionStatusSnapshot>& status) {
    if (!status) {
        return {permissiontexts::checkingHeading, permissiontexts::checkingSubheading, Body::checking, {}};
    }
    // The push order fixes the card order. With Accessibility granted and Screenshots not, the
    // list holds just Screenshots and the body is missingPermissions.
    std::vector<PermissionKind> missing;
    if (!status->accessibilityGranted) missing.push_back(PermissionKind::accessibility);
    if (!status->screenshotsGranted) missing.push_back(PermissionKind::screenshots);
    if (missing.empty()) {
        return {permissiontexts::readyHeading, permissiontexts::readySubheading, Body::ready, {}};
    }
    return {permissiontexts::missingHeading, permissiontexts::missingSubheading, Body::missingPermissions,
            std::move(missing)};
}

} // namespace quillonix
