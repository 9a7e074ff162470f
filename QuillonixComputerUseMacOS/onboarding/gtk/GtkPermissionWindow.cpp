/*
 * Shows the permission status in an undecorated window of fixed size. The constructor makes the
 * window, an overlay and a see-through title bar once; each new status then replaces the content
 * under that bar with a spinner, a Done button or a card for each missing permission. What the
 * user does goes out through callbacks_, and any of them may be empty. Closing only hides the
 * window, so it can be shown again until the destructor destroys it.
 */
#include "onboarding/gtk/GtkPermissionWindow.h"

#include "onboarding/PermissionTexts.h"
#include "onboarding/PermissionViewContent.h"
#include "onboarding/gtk/GtkOnboardingStyle.h"
#include "onboarding/gtk/OnboardingWidgetReport.h"

namespace quillonix {
namespace {

using gtkonboarding::addClass;

constexpr int sideInset = 18;
constexpr int stackWidth = GtkPermissionWindow::width - 2 * sideInset;

// Buttons hold their action in a heap-allocated callback freed with the
// button, the toolkit's way of attaching a target to a control.
void onClicked(GtkButton* button, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
}

// The actions passed in capture the window object. That holds because the buttons live inside
// window_, which the destructor destroys while the object still exists.
void connectAction(GtkWidget* button, std::function<void()> action) {
    g_signal_connect_data(button, "clicked", G_CALLBACK(onClicked), new std::function<void()>(std::move(action)),
                          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          GConnectFlags(0));
}

GtkWidget* label(const std::string& text, const char* styleClass) {
    GtkWidget* widget = gtk_label_new(text.c_str());
    addClass(widget, styleClass);
    return widget;
}

// The heading at the largest size up to `largest` at which it fits `width`
// on one line: two lines of it leave the window too short for both cards.
// Below `smallest` it wraps instead.
void fitOnOneLine(GtkWidget* label, int width, int largest, int smallest) {
    // A separate layout with the label's font and text, so sizes can be tried without touching the
    // label.
    PangoLayout* layout = gtk_widget_create_pango_layout(label, gtk_label_get_text(GTK_LABEL(label)));
    PangoAttrList* attributes = nullptr;
    // Goes down one pixel at a time and stops at the first size that fits: if 22 and 21 are too
    // wide and 20 fits, 20 is used. When none fits, the attributes of the smallest size remain and
    // the label's own wrapping takes over.
    for (int size = largest; size >= smallest; --size) {
        if (attributes) {
            pango_attr_list_unref(attributes);
        }
        attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        // An absolute size is given in Pango units, 1024 to a pixel, so 22 becomes 22528.
        pango_attr_list_insert(attributes, pango_attr_size_new_absolute(size * PANGO_SCALE));
        pango_layout_set_attributes(layout, attributes);
        int measured = 0;
        pango_layout_get_pixel_size(layout, &measured, nullptr);
        if (measured <= width) {
            break;
        }
    }
    // The label takes its own reference, so the list can be released right after.
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    g_object_unref(layout);
}

// The names are in order of preference, since symbolImage takes the first one the theme has. The
// empty list at the end is for a value outside the enum and gives a blank image.
std::vector<const char*> symbolNames(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return {"preferences-desktop-accessibility-symbolic", "preferences-desktop-accessibility"};
    case PermissionKind::screenshots:
        return {"camera-photo-symbolic", "camera-web-symbolic", "video-display-symbolic"};
    }
    return {};
}

} // namespace

GtkPermissionWindow::GtkPermissionWindow(PermissionWindowCallbacks callbacks, GtkScreenCoordinates coordinates)
    : callbacks_(std::move(callbacks)), coordinates_(coordinates) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Our own reference beside GTK's keeps window_ valid until the destructor, whatever happens to
    // the widget in between.
    g_object_ref_sink(window_);
    // A fixed size, whatever the content would like: a non-resizable GTK
    // window grows to its content's natural size instead.
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    GdkGeometry fixed{};
    // Equal minimum and maximum leave the window manager no other size to give. The flags passed
    // with the geometry say that only these four fields count.
    fixed.min_width = fixed.max_width = width;
    fixed.min_height = fixed.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &fixed,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    addClass(window_, "quillonix-onboarding");
    gtk_window_set_title(GTK_WINDOW(window_), permissiontexts::windowTitle);

    // The content fills the whole window and the title bar lies over its
    // top, see-through, with only the window buttons: a title bar of the
    // window manager's or the toolkit's own would sit above the content in
    // a band of its colour and make the window taller than its content.
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    GtkWidget* titlebar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titlebar), TRUE);
    // Names before the colon go to the left side; nothing follows it, so the right side stays
    // empty.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(titlebar), "close,minimize:");
    // An empty box takes the place of the header bar's own title labels, so no title is drawn over
    // the content.
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(titlebar), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_widget_set_valign(titlebar, GTK_ALIGN_START);
    gtk_widget_set_size_request(titlebar, width, titleBarHeight);
    addClass(titlebar, "quillonix-titlebar");
    // Overlay children are drawn above the main child, so the bar stays on top each time
    // buildContent puts in a new stack.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), titlebar);
    // The title bar's own area moves the window, as a title bar does.
    g_signal_connect(window_, "button-press-event", G_CALLBACK(onPressed), this);

    const double left = (coordinates_.primaryWidth() - width) / 2;
    const double top = (coordinates_.primaryHeight() - height) / 2;
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(left), static_cast<int>(top));

    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    // Needs overlay_ to exist. It uses the initial permissionStatus_, so the window has content
    // even before the first call to build.
    buildContent();
    OnboardingWidgetReport::shared().track(window_);
}

GtkPermissionWindow::~GtkPermissionWindow() {
    OnboardingWidgetReport::shared().forget(window_);
    // Handlers go before the window does, so nothing emitted during its destruction reaches a
    // half-destroyed object. The buttons' handlers go with their widgets.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkPermissionWindow::show() {
    // Shows the current content too, which buildContent leaves hidden while the window is not
    // visible.
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    OnboardingWidgetReport::shared().changed();
}

void GtkPermissionWindow::close() {
    // A second close does nothing, so `closed` is reported once for each time the window was
    // shown. The window is already hidden when the callback runs, and a close from inside it
    // returns here.
    if (!gtk_widget_get_visible(window_)) {
        return;
    }
    gtk_widget_hide(window_);
    OnboardingWidgetReport::shared().changed();
    if (callbacks_.closed) {
        callbacks_.closed();
    }
}

bool GtkPermissionWindow::isVisible() const { return gtk_widget_get_visible(window_); }

std::optional<core::GeometryRect> GtkPermissionWindow::screenVisibleFrame() const {
    int x = 0, y = 0;
    // GTK gives the top left corner. The window's size is fixed, so the constants complete the
    // rectangle that coordinates_ converts before finding the screen area around it.
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return coordinates_.visibleFrameContaining(coordinates_.bottomLeftFrame(x, y, width, height));
}

void GtkPermissionWindow::build(core::PermissionStatusSnapshot status) {
    permissionStatus_ = status;
    buildContent();
}

void GtkPermissionWindow::buildContent() {
    // The overlay takes a single main child, so the old stack has to go before a new one is added.
    // Destroying it also frees the actions attached to its buttons.
    if (contentStack_) {
        gtk_widget_destroy(contentStack_);
        contentStack_ = nullptr;
    }
    const PermissionViewContent content = PermissionViewContent::forStatus(permissionStatus_);

    contentStack_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_margin_start(contentStack_, sideInset);
    gtk_widget_set_margin_end(contentStack_, sideInset);
    gtk_widget_set_margin_top(contentStack_, 22);
    gtk_widget_set_margin_bottom(contentStack_, 20);
    gtk_widget_set_valign(contentStack_, GTK_ALIGN_START);

    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_halign(header, GTK_ALIGN_CENTER);
    GtkWidget* icon = gtk_image_new();
    if (GdkPixbuf* pixbuf = gtkonboarding::applicationIcon(58)) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(icon), pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_widget_set_size_request(icon, 58, 58);
    atk_object_set_name(gtk_widget_get_accessible(icon), permissiontexts::tileName);
    gtk_container_add(GTK_CONTAINER(header), icon);

    GtkWidget* heading = label(content.heading, "quillonix-heading");
    gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(heading), PANGO_WRAP_WORD);
    gtk_label_set_justify(GTK_LABEL(heading), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(heading), 1);  // let the width below decide
    gtk_widget_set_size_request(heading, stackWidth, -1);
    // Starts at 22, the size the style sheet gives headings, and goes no lower than 14. The
    // attributes set on the label take the place of the style sheet's size.
    fitOnOneLine(heading, stackWidth, 22, 14);
    gtk_container_add(GTK_CONTAINER(header), heading);

    GtkWidget* subheading = label(content.subheading, "quillonix-subheading");
    addClass(subheading, "dim-label");
    gtk_label_set_line_wrap(GTK_LABEL(subheading), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(subheading), PANGO_WRAP_WORD);
    gtk_label_set_justify(GTK_LABEL(subheading), GTK_JUSTIFY_CENTER);
    // The line limit works only together with wrapping and ellipsizing: longer text is cut with an
    // ellipsis in the third line.
    gtk_label_set_lines(GTK_LABEL(subheading), 3);
    gtk_label_set_ellipsize(GTK_LABEL(subheading), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(subheading), 1);
    gtk_widget_set_size_request(subheading, stackWidth - 10, -1);
    gtk_widget_set_halign(subheading, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(header), subheading);
    gtk_container_add(GTK_CONTAINER(contentStack_), header);

    switch (content.body) {
    case PermissionViewContent::Body::checking: {
        GtkWidget* spinner = gtk_spinner_new();
        gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
        gtk_widget_set_size_request(spinner, 16, 16);
        gtk_spinner_start(GTK_SPINNER(spinner));
        gtk_container_add(GTK_CONTAINER(contentStack_), spinner);
        break;
    }
    case PermissionViewContent::Body::ready: {
        GtkWidget* done = makeAccentButton(permissiontexts::doneButton, 82, 32);
        gtk_widget_set_halign(done, GTK_ALIGN_CENTER);
        connectAction(done, [this] {
            // The callback is looked up at the click, and an empty one makes the button do
            // nothing.
            if (callbacks_.done) callbacks_.done();
        });
        gtk_container_add(GTK_CONTAINER(contentStack_), done);
        break;
    }
    case PermissionViewContent::Body::missingPermissions:
        // Cards appear in the order of the list, one for each entry.
        for (PermissionKind kind : content.missing) {
            gtk_container_add(GTK_CONTAINER(contentStack_), makeCard(kind));
        }
        break;
    }

    gtk_container_add(GTK_CONTAINER(overlay_), contentStack_);
    // New GTK widgets start hidden. In a visible window they must be shown here; otherwise show()
    // does it later.
    if (gtk_widget_get_visible(window_)) {
        gtk_widget_show_all(contentStack_);
    }
    OnboardingWidgetReport::shared().changed();
}

// Lays out symbol, texts and button in a row. The fixed parts take at least 12 + 34 + 10 on the
// left and 12 + 52 + 12 on the right, 132 in all, and the texts get what remains of stackWidth.
GtkWidget* GtkPermissionWindow::makeCard(PermissionKind kind) {
    const permissiontexts::PermissionCardText text = permissiontexts::cardText(kind);
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    addClass(card, "quillonix-card");
    gtk_widget_set_size_request(card, stackWidth, 62);

    GtkWidget* symbol = gtkonboarding::symbolImage(symbolNames(kind), 30, text.symbolDescription, true);
    gtk_widget_set_size_request(symbol, 34, 34);
    gtk_widget_set_margin_start(symbol, 12);
    gtk_widget_set_valign(symbol, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(card), symbol, FALSE, FALSE, 0);

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_margin_start(texts, 10);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    GtkWidget* title = label(text.title, "quillonix-card-title");
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    GtkWidget* detail = label(text.detail, "quillonix-card-detail");
    addClass(detail, "dim-label");
    gtk_widget_set_halign(detail, GTK_ALIGN_FILL);
    // Two short lines fit the card's height where one long one would be cut.
    gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(detail), PANGO_WRAP_WORD);
    gtk_label_set_lines(GTK_LABEL(detail), 2);
    gtk_label_set_ellipsize(GTK_LABEL(detail), PANGO_ELLIPSIZE_END);
    // A tiny natural width keeps a long detail from widening the card; the label fills the space
    // its expanding box receives.
    gtk_label_set_max_width_chars(GTK_LABEL(detail), 1);
    gtk_label_set_xalign(GTK_LABEL(detail), 0);
    gtk_container_add(GTK_CONTAINER(texts), title);
    gtk_container_add(GTK_CONTAINER(texts), detail);
    gtk_box_pack_start(GTK_BOX(card), texts, TRUE, TRUE, 0);

    GtkWidget* allow = makeAccentButton(permissiontexts::allowButton, 52, 30);
    gtk_widget_set_margin_start(allow, 12);
    gtk_widget_set_margin_end(allow, 12);
    gtk_widget_set_valign(allow, GTK_ALIGN_CENTER);
    // The kind is copied into the action because the parameter is gone by the time of the click.
    connectAction(allow, [this, kind] {
        if (callbacks_.allow) callbacks_.allow(kind);
    });
    gtk_box_pack_end(GTK_BOX(card), allow, FALSE, FALSE, 0);
    return card;
}

GtkWidget* GtkPermissionWindow::makeAccentButton(const char* title, int minimumWidth, int minimumHeight) {
    GtkWidget* button = gtk_button_new_with_label(title);
    addClass(button, "quillonix-accent");
    // This is a minimum only: a longer title still widens the button.
    gtk_widget_set_size_request(button, minimumWidth, minimumHeight);
    return button;
}

gboolean GtkPermissionWindow::onPressed(GtkWidget* window, GdkEventButton* event, gpointer) {
    // A double click also arrives as its own event type, which is refused here so that it does not
    // start a second move. FALSE lets other handlers see the event.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    // Measured from the window's top: the press may come from a child's own
    // event window, the title bar's among them.
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    // Both values are in root coordinates: a press at 130 in a window that starts at 100 is 30
    // from the top, and it moves the window only if that is less than titleBarHeight.
    if (event->y_root - originY >= titleBarHeight) {
        return FALSE;
    }
    // Hands the move to the window manager, which needs the button, the pointer position and the
    // time of the press that began it.
    gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<int>(event->button), static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
    return TRUE;
}

gboolean GtkPermissionWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    // Kept alive when closed: hide it and say so.
    static_cast<GtkPermissionWindow*>(self)->close();
    // TRUE keeps GTK from going on to destroy the window.
    return TRUE;
}

void GtkPermissionWindow::onActiveChanged(GObject* window, GParamSpec*, gpointer self) {
    auto* view = static_cast<GtkPermissionWindow*>(self);
    // The property changes when the window loses activity as well as when it gains it; only the
    // gain is passed on.
    if (gtk_window_is_active(GTK_WINDOW(window)) && view->callbacks_.becameActive) {
        view->callbacks_.becameActive();
    }
}

} // namespace quillonix
