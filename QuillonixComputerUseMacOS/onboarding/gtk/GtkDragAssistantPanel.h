#pragma once

#include "host/PermissionKind.h"
#include "onboarding/OnboardingViews.h"
#include "onboarding/gtk/GtkScreenCoordinates.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quillonix {

// The drag panel: a borderless floating window that never takes the focus,
// holding a close button, the instruction and the draggable application tile.
class GtkDragAssistantPanel final : public PermissionDragAssistantPanel {
public:
    static constexpr int width = 390;
    static constexpr int height = 92;

    GtkDragAssistantPanel(PermissionKind kind, std::function<void()> closeRequested, GtkScreenCoordinates coordinates);
    ~GtkDragAssistantPanel() override;
    GtkDragAssistantPanel(const GtkDragAssistantPanel&) = delete;
    GtkDragAssistantPanel& operator=(const GtkDragAssistantPanel&) = delete;

    bool isVisible() const override;
    void setOrigin(core::GeometryPoint origin) override;
    void orderFront() override;
    void orderOut() override;
    void close() override;

private:
    static void onCloseClicked(GtkButton*, gpointer self);

    std::function<void()> closeRequested_;
    GtkScreenCoordinates coordinates_;
    GtkWidget* window_ = nullptr;
};

// The application as a drag source: its icon and name, dragged as the
// executable's file URI and as its path in plain text, copy only.
GtkWidget* makeDraggableAppTile(const std::string& appPath);

} // namespace quillonix
