#pragma once

#include "onboarding/OnboardingViews.h"
#include "onboarding/gtk/GtkScreenCoordinates.h"

#include <gtk/gtk.h>

#include <optional>

namespace quillonix {

// The permission window: a small fixed-size window whose content (the
// permission view) is rebuilt from scratch whenever the status it shows
// changes. Closing hides it; the object owns the window until destroyed.
class GtkPermissionWindow final : public PermissionWindowView {
public:
    static constexpr int width = 300;
    static constexpr int height = 315;
    // The strip at the top that holds the window buttons over the content.
    static constexpr int titleBarHeight = 28;

    GtkPermissionWindow(PermissionWindowCallbacks callbacks, GtkScreenCoordinates coordinates);
    ~GtkPermissionWindow() override;
    GtkPermissionWindow(const GtkPermissionWindow&) = delete;
    GtkPermissionWindow& operator=(const GtkPermissionWindow&) = delete;

    void show() override;
    void close() override;
    bool isVisible() const override;
    std::optional<core::GeometryRect> screenVisibleFrame() const override;
    std::optional<core::PermissionStatusSnapshot> permissionStatus() const override { return permissionStatus_; }
    void build(core::PermissionStatusSnapshot status) override;

private:
    void buildContent();
    GtkWidget* makeCard(PermissionKind kind);
    GtkWidget* makeAccentButton(const char* title, int minimumWidth, int minimumHeight);

    static gboolean onPressed(GtkWidget* window, GdkEventButton* event, gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static void onActiveChanged(GObject*, GParamSpec*, gpointer self);

    PermissionWindowCallbacks callbacks_;
    GtkScreenCoordinates coordinates_;
    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* contentStack_ = nullptr;
    std::optional<core::PermissionStatusSnapshot> permissionStatus_;
};

} // namespace quillonix
