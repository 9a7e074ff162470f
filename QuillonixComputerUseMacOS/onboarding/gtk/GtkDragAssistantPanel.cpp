/*
 * Builds the small undecorated window that shows an instruction, a close button and a tile the
 * user can drag out as the running executable. The constructor assembles the widgets once,
 * orderFront and orderOut then show and hide the same window, and the destructor takes it down. A
 * drag runs from the tile's GTK signals into two handlers, which use a path and URI kept with the
 * signal connection. The close button and a window manager's close both end in onCloseClicked,
 * which calls the owner's callback and leaves hiding to the owner.
 */
#include "onboarding/gtk/GtkDragAssistantPanel.h"

#include "onboarding/PermissionTexts.h"
#include "onboarding/gtk/GtkOnboardingStyle.h"
#include "onboarding/gtk/OnboardingWidgetReport.h"

#include <cmath>

namespace quillonix {
namespace {

using gtkonboarding::addClass;

constexpr int tileHeight = 42;
constexpr int borderWidth = 1;
// The close button starts 10 from the top and is 18 high, so its centre is at 10 + 9 = 19 and the
// top row is 38 high.
constexpr int closeCentreY = 10 + 18 / 2;
constexpr int dragImageSize = 64;

// These numbers are registered with the tile's targets and come back as `info` in onDragDataGet,
// which is how it knows the format asked for.
enum DragTarget : guint { uriTarget = 1, textTarget = 2 };

// Belongs to the tile's drag-data-get connection and is freed with it. The URI is empty when the
// path could not be converted.
struct TileSource {
    std::string path;
    std::string uri;
};

void onDragBegin(GtkWidget*, GdkDragContext* context, gpointer) {
    // Without an icon GTK keeps its default drag picture. The hot spot is the middle, 64 / 2 = 32
    // each way, so the picture sits centred on the pointer.
    if (GdkPixbuf* icon = gtkonboarding::applicationIcon(dragImageSize)) {
        gtk_drag_set_icon_pixbuf(context, icon, dragImageSize / 2, dragImageSize / 2);
        g_object_unref(icon);
    }
}

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer user) {
    const auto* source = static_cast<const TileSource*>(user);
    if (info == uriTarget) {
        // GTK expects a null-terminated array of non-const strings. It copies them into the
        // selection, so the const_cast changes nothing in the source.
        gchar* uris[] = {const_cast<gchar*>(source->uri.c_str()), nullptr};
        gtk_selection_data_set_uris(data, uris);
    } else {
        gtk_selection_data_set_text(data, source->path.c_str(), -1);
    }
}

} // namespace

GtkWidget* makeDraggableAppTile(const std::string& appPath) {
    // A GtkBox has no window of its own to receive button presses, so the event box is the drag
    // source and the visible tile sits inside it.
    GtkWidget* source = gtk_event_box_new();
    gtk_widget_set_size_request(source, -1, tileHeight);

    GtkWidget* tile = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    addClass(tile, "quillonix-tile");
    GtkWidget* icon = gtk_image_new();
    if (GdkPixbuf* pixbuf = gtkonboarding::applicationIcon(34)) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(icon), pixbuf);
        g_object_unref(pixbuf);
    }
    // Keeps the 34 by 34 place even when no icon was found, so the name does not shift.
    gtk_widget_set_size_request(icon, 34, 34);
    gtk_widget_set_margin_start(icon, 16);
    gtk_widget_set_valign(icon, GTK_ALIGN_CENTER);
    atk_object_set_name(gtk_widget_get_accessible(icon), permissiontexts::tileName);
    gtk_box_pack_start(GTK_BOX(tile), icon, FALSE, FALSE, 0);

    GtkWidget* name = gtk_label_new(permissiontexts::tileName);
    addClass(name, "quillonix-tile-name");
    gtk_widget_set_margin_start(name, 14);
    gtk_widget_set_margin_end(name, 20);
    gtk_widget_set_valign(name, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(name, GTK_ALIGN_START);
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(tile), name, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(source), tile);

    // The two helpers add the usual URI and text formats under our own numbers. The drag source is
    // first enabled with no targets because gtk_drag_source_set_target_list needs a widget that is
    // already a source; it then takes its own reference, so ours is dropped.
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, uriTarget);
    gtk_target_list_add_text_targets(targets, textTarget);
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(source, targets);
    gtk_target_list_unref(targets);

    // g_filename_to_uri gives null for a path that is not absolute, an empty one included. The
    // null is turned into an empty string because a std::string cannot be built from it; g_free
    // accepts it as it is.
    gchar* uri = g_filename_to_uri(appPath.c_str(), nullptr, nullptr);
    auto* data = new TileSource{appPath, uri ? uri : ""};
    g_free(uri);
    g_signal_connect(source, "drag-begin", G_CALLBACK(onDragBegin), nullptr);
    // The connection owns the TileSource: its destroy callback deletes it when the handler goes
    // away, at the latest with the widget.
    g_signal_connect_data(source, "drag-data-get", G_CALLBACK(onDragDataGet), data,
                          [](gpointer data, GClosure*) { delete static_cast<TileSource*>(data); }, GConnectFlags(0));
    return source;
}

GtkDragAssistantPanel::GtkDragAssistantPanel(PermissionKind kind, std::function<void()> closeRequested,
                                             GtkScreenCoordinates coordinates)
    : closeRequested_(std::move(closeRequested)), coordinates_(coordinates) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK holds its own reference to a top-level window. This second one keeps window_ valid until
    // the destructor, even if the widget is destroyed earlier.
    g_object_ref_sink(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, permissiontexts::dragPanelTitle);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_default_size(window, width, height);
    gtk_widget_set_size_request(window_, width, height);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    // Showing it must not take the focus from System Settings.
    gtk_window_set_accept_focus(window, FALSE);
    // Refusing focus covers later clicks as well; this one covers the moment the window is mapped.
    gtk_window_set_focus_on_map(window, FALSE);
    addClass(window_, "quillonix-panel");
    // Round corners need a see-through window; without a compositor the
    // corners stay square.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
        visual && gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
        // The visual has to be chosen before the window is realized, which happens when it is
        // first shown. Making it app-paintable stops GTK from filling the background behind the
        // round corners.
        gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }

    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    addClass(body, "quillonix-panel-body");

    // The close button sits 10 from the top and the instruction is centred
    // on it: both are centred in a row twice as high as that centre line.
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(top, -1, 2 * closeCentreY);
    GtkWidget* closeButton = gtk_button_new();
    addClass(closeButton, "quillonix-close");
    gtk_button_set_relief(GTK_BUTTON(closeButton), GTK_RELIEF_NONE);
    GtkWidget* mark =
        gtkonboarding::symbolImage({"window-close-symbolic"}, 14, permissiontexts::closeDescription, false);
    gtk_button_set_image(GTK_BUTTON(closeButton), mark);
    gtk_widget_set_size_request(closeButton, 18, 18);
    gtk_widget_set_margin_start(closeButton, 10);
    gtk_widget_set_valign(closeButton, GTK_ALIGN_CENTER);
    atk_object_set_name(gtk_widget_get_accessible(closeButton), permissiontexts::closeDescription);
    g_signal_connect(closeButton, "clicked", G_CALLBACK(onCloseClicked), this);
    gtk_box_pack_start(GTK_BOX(top), closeButton, FALSE, FALSE, 0);

    GtkWidget* instruction = gtk_label_new(permissiontexts::dragInstruction(kind));
    addClass(instruction, "quillonix-instruction");
    gtk_label_set_line_wrap(GTK_LABEL(instruction), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(instruction), PANGO_WRAP_WORD);
    gtk_label_set_lines(GTK_LABEL(instruction), 2);
    gtk_label_set_ellipsize(GTK_LABEL(instruction), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(instruction), 0);
    gtk_label_set_max_width_chars(GTK_LABEL(instruction), 1);
    // 36 from the panel's left edge, 16 from its right.
    gtk_widget_set_margin_start(instruction, 36 - 10 - 18);
    gtk_widget_set_margin_end(instruction, 16);
    // 390 - 36 - 16 - 2 = 336. With 10 + 18 + 8 before it and 16 after it the row comes to 388,
    // the panel's width inside its two borders. The one-character maximum above keeps the text's
    // natural width from widening the panel.
    gtk_widget_set_size_request(instruction, width - 36 - 16 - 2 * borderWidth, -1);
    gtk_widget_set_valign(instruction, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(top), instruction, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(body), top);

    GtkWidget* tile = makeDraggableAppTile(gtkonboarding::applicationPath());
    // 8 below a two-line instruction (both instructions take two lines at
    // this width).
    gtk_widget_set_margin_top(tile, 4);
    gtk_widget_set_margin_start(tile, 16);
    gtk_widget_set_margin_end(tile, 16);
    gtk_container_add(GTK_CONTAINER(body), tile);

    gtk_container_add(GTK_CONTAINER(window_), body);
    // Shows the contents but not the window itself, so orderFront only has to show window_.
    gtk_widget_show_all(body);
    // A window manager's close counts as the close button, and the panel
    // stays alive for the assistant that owns it.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         onCloseClicked(nullptr, self);
                         // TRUE stops GTK's default handling, which would destroy the window.
                         return TRUE;
                     }),
                     this);
    OnboardingWidgetReport::shared().track(window_);
}

GtkDragAssistantPanel::~GtkDragAssistantPanel() {
    // The report lets go of the window while the pointer is still good. Destroying then releases
    // GTK's own reference along with the children and their handlers, and the unref gives back the
    // constructor's reference; the unref alone would leave the window alive.
    OnboardingWidgetReport::shared().forget(window_);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

bool GtkDragAssistantPanel::isVisible() const { return gtk_widget_get_visible(window_); }

void GtkDragAssistantPanel::setOrigin(core::GeometryPoint origin) {
    // gtk_window_move places the top left corner, so the conversion needs the panel's height as
    // well as the origin. Rounding goes to the nearest pixel: 100.6 becomes 101, where a plain
    // cast would give 100.
    const core::GeometryPoint position = coordinates_.topLeftPosition(origin, height);
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(position.x)),
                    static_cast<int>(std::lround(position.y)));
    OnboardingWidgetReport::shared().changed();
}

void GtkDragAssistantPanel::orderFront() {
    gtk_widget_show(window_);
    // The GdkWindow exists only once the widget is realized, so this comes after the show.
    if (GdkWindow* window = gtk_widget_get_window(window_)) {
        gdk_window_raise(window);
    }
    OnboardingWidgetReport::shared().changed();
}

void GtkDragAssistantPanel::orderOut() {
    gtk_widget_hide(window_);
    OnboardingWidgetReport::shared().changed();
}

// Does not call closeRequested_, so the owner can close the panel from inside that callback
// without starting it again.
void GtkDragAssistantPanel::close() { orderOut(); }

// The delete-event handler passes a null button, so the first parameter must stay unused.
void GtkDragAssistantPanel::onCloseClicked(GtkButton*, gpointer self) {
    auto* panel = static_cast<GtkDragAssistantPanel*>(self);
    // The handler may end the assistant that owns this panel; keep a copy.
    const auto closeRequested = panel->closeRequested_;
    if (closeRequested) {
        closeRequested();
    }
}

} // namespace quillonix
