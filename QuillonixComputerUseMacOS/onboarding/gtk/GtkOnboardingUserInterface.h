#pragma once

#include "onboarding/OnboardingViews.h"

namespace quillonix {

namespace platform { class Screens; }

// Makes the onboarding's GTK windows. Installs the style sheet for the
// current appearance when made; gtk_init must have run.
class GtkOnboardingUserInterface final : public OnboardingUserInterface {
public:
    explicit GtkOnboardingUserInterface(platform::Screens& screens);

    std::unique_ptr<PermissionWindowView> makePermissionWindow(PermissionWindowCallbacks callbacks) override;
    std::unique_ptr<PermissionDragAssistantPanel> makeDragAssistantPanel(
        PermissionKind kind, std::function<void()> closeRequested) override;

private:
    platform::Screens& screens_;
};

} // namespace quillonix
