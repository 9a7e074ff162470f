#include "onboarding/gtk/OnboardingWidgetReport.h"

#include "permissions/AtomicFileWrite.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace quillonix {
namespace {

struct Collected {
    nlohmann::json texts = nlohmann::json::array();
    nlohmann::json descriptions = nlohmann::json::array();
    nlohmann::json buttons = nlohmann::json::array();
};

// A button with where it is on the screen, so a test can press it.
nlohmann::json button(GtkWidget* widget) {
    // A button that holds only an image has no label, so its accessible name stands in for it, and
    // an empty string when that is missing too.
    const char* label = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    int x = 0, y = 0, originX = 0, originY = 0;
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    // This gives the position inside the toplevel, and the window's origin is added to get screen
    // coordinates: a button at (40, 200) in a window at (100, 50) is reported at (140, 250).
    // Before the toplevel is realized it has no GdkWindow and the origin stays (0, 0).
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
    if (GdkWindow* window = gtk_widget_get_window(toplevel)) {
        gdk_window_get_origin(window, &originX, &originY);
    }
    return {{"label", label ? label : (name ? name : "")},
            {"x", originX + x},
            {"y", originY + y},
            {"width", gtk_widget_get_allocated_width(widget)},
            {"height", gtk_widget_get_allocated_height(widget)}};
}

// Goes depth first, so texts and descriptions come out in the order the containers list their
// children. A hidden widget ends the walk for its whole subtree. A button is itself a container,
// so the label inside it also turns up among the texts.
void collect(GtkWidget* widget, Collected& collected) {
    nlohmann::json& texts = collected.texts;
    nlohmann::json& descriptions = collected.descriptions;
    if (!gtk_widget_get_visible(widget)) {
        return;
    }
    if (GTK_IS_BUTTON(widget)) {
        collected.buttons.push_back(button(widget));
    }
    if (GTK_IS_LABEL(widget)) {
        texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    } else if (GTK_IS_IMAGE(widget) || GTK_IS_SPINNER(widget)) {
        const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
        // A spinner is reported by a fixed word; an image without an accessible name still adds an
        // empty entry, so it is not lost from the list.
        descriptions.push_back(GTK_IS_SPINNER(widget) ? "spinner" : (name ? name : ""));
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next) {
            collect(GTK_WIDGET(child->data), collected);
        }
        // The list belongs to the caller, the widgets in it do not, so only the list is freed.
        g_list_free(children);
    }
}

} // namespace

OnboardingWidgetReport& OnboardingWidgetReport::shared() {
    // Lives until the process exits, which lets signal handlers, idle work and timers hold a plain
    // pointer to it.
    static OnboardingWidgetReport report;
    return report;
}

OnboardingWidgetReport::OnboardingWidgetReport() {
    // Read once, on the first call of shared(). Without the variable the path stays empty, and
    // track() and changed() return at once.
    if (const char* path = std::getenv("QUILLONIX_ONBOARDING_WIDGET_REPORT")) {
        path_ = path;
    }
}

void OnboardingWidgetReport::track(GtkWidget* window) {
    if (!enabled()) {
        return;
    }
    windows_.push_back(window);
    // Positions and sizes settle only once the X server has mapped and
    // configured the window.
    auto again = +[](GtkWidget*, GdkEvent*, gpointer report) -> gboolean {
        static_cast<OnboardingWidgetReport*>(report)->changed();
        return FALSE;
    };
    // Both handlers return FALSE so that the event still reaches GTK's own handling.
    g_signal_connect(window, "map-event", G_CALLBACK(again), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(again), this);
    // A report describes what is on the screen: write it once the change
    // has been laid out and drawn.
    g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer report) -> gboolean {
                               static_cast<OnboardingWidgetReport*>(report)->drawn();
                               return FALSE;
                           }),
                           this);
    changed();
}

// Must be called before the window is destroyed, since the list holds plain pointers without a
// reference and write() reads through them.
void OnboardingWidgetReport::forget(GtkWidget* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    changed();
}

void OnboardingWidgetReport::changed() {
    if (!enabled()) {
        return;
    }
    dirty_ = true;
    changedSinceDraw_ = true;
    for (GtkWidget* window : windows_) {
        gtk_widget_queue_draw(window);
    }
    scheduleFallback();
}

void OnboardingWidgetReport::drawn() {
    changedSinceDraw_ = false;
    if (!dirty_ || writeQueued_) {
        return;
    }
    writeQueued_ = true;
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            static_cast<OnboardingWidgetReport*>(data)->write();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// With no window showing nothing is drawn; the change is written anyway.
void OnboardingWidgetReport::scheduleFallback() {
    if (fallbackPending_) {
        return;
    }
    fallbackPending_ = true;
    g_timeout_add(250, [](gpointer data) -> gboolean {
        auto* report = static_cast<OnboardingWidgetReport*>(data);
        // Cleared before anything else, because scheduleFallback() below would otherwise see a
        // pending timer and not start the next one.
        report->fallbackPending_ = false;
        // A draw has already written this change, or is about to.
        if (!report->dirty_ || report->writeQueued_) {
            return G_SOURCE_REMOVE;
        }
        const bool anyShowing = std::any_of(report->windows_.begin(), report->windows_.end(),
                                            [](GtkWidget* window) { return gtk_widget_get_mapped(window); });
        if (anyShowing) {
            report->scheduleFallback();  // a draw is on its way
        } else {
            report->write();
        }
        return G_SOURCE_REMOVE;
    }, this);
}

void OnboardingWidgetReport::write() {
    dirty_ = changedSinceDraw_;
    writeQueued_ = false;
    // Everything drawn so far reaches the X server before the report says so.
    gdk_display_sync(gdk_display_get_default());
    nlohmann::json windows = nlohmann::json::array();
    for (GtkWidget* widget : windows_) {
        GtkWindow* window = GTK_WINDOW(widget);
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        Collected collected;
        collect(widget, collected);
        const char* title = gtk_window_get_title(window);
        windows.push_back({{"title", title ? title : ""},
                           {"visible", static_cast<bool>(gtk_widget_get_visible(widget))},
                           {"x", x},
                           {"y", y},
                           {"width", width},
                           {"height", height},
                           {"texts", std::move(collected.texts)},
                           {"descriptions", std::move(collected.descriptions)},
                           {"buttons", std::move(collected.buttons)}});
    }
    writeFileAtomically(path_, nlohmann::json{{"windows", std::move(windows)}}.dump());
}

} // namespace quillonix
