/*
 * Installs the style sheet once, for the appearance found at construction, and then makes the
 * permission window and the drag panel on request. Each window gets its own coordinate converter
 * built from the same screens, held by reference, so they must outlive this object.
 */
#include "onboarding/gtk/GtkOnboardingUserInterface.h"

#include "onboarding/PermissionPalette.h"
#include "onboarding/gtk/GtkDragAssistantPanel.h"
#include "onboarding/gtk/GtkOnboardingStyle.h"
#include "onboarding/gtk/GtkPermissionWindow.h"

namespace quillonix {

GtkOnboardingUserInterface::GtkOnboardingUserInterface(platform::Screens& screens) : screens_(screens) {
    gtkonboarding::installStyle(PermissionPalette::forAppearance(gtkonboarding::prefersDarkAppearance()));
}

std::unique_ptr<PermissionWindowView> GtkOnboardingUserInterface::makePermissionWindow(
    PermissionWindowCallbacks callbacks) {
    return std::make_unique<GtkPermissionWindow>(std::move(callbacks), GtkScreenCoordinates(screens_));
}

std::unique_ptr<PermissionDragAssistantPanel> GtkOnboardingUserInterface::makeDragAssistantPanel(
    PermissionKind kind, std::function<void()> closeRequested) {
    return std::make_unique<GtkDragAssistantPanel>(kind, std::move(closeRequested), GtkScreenCoordinates(screens_));
}

} // namespace quillonix
