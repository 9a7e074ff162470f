/*
 * Turns a colour palette into a style sheet for the default screen and looks up the theme icons
 * and the executable path that the onboarding windows use. Widgets get their look through class
 * names attached with addClass, so a name used there has to match a selector in installStyle. The
 * icon loaders hand the caller a pixbuf to release, or null.
 */
#include "onboarding/gtk/GtkOnboardingStyle.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace quillonix::gtkonboarding {
namespace {

std::string rgba(const PaletteColour& colour) {
    char text[96];
    // Adding 0.5 before the cast rounds each channel to the nearest step: 0.5 * 255 = 127.5
    // becomes 128, not 127.
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.2f)", static_cast<int>(colour.red * 255 + 0.5),
                  static_cast<int>(colour.green * 255 + 0.5), static_cast<int>(colour.blue * 255 + 0.5),
                  colour.alpha);
    return text;
}

} // namespace

bool prefersDarkAppearance() {
    GtkSettings* settings = gtk_settings_get_default();
    // There are no settings without a default screen; the light colours are used then.
    if (!settings) {
        return false;
    }
    gboolean preferDark = FALSE;
    gchar* themeName = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
    std::string theme = themeName ? themeName : "";
    g_free(themeName);
    // Lower-casing lets a name such as "Adwaita-dark" or "Foo-Dark" match below. The unsigned char
    // parameter matters because tolower is undefined for negative values.
    std::transform(theme.begin(), theme.end(), theme.begin(), [](unsigned char c) { return std::tolower(c); });
    return preferDark || theme.find("dark") != std::string::npos;
}

void installStyle(const PermissionPalette& palette) {
    const std::string background = rgba(palette.background);
    const std::string card = rgba(palette.card);
    const std::string border = rgba(palette.border);
    // The accent colour is looked up by name in the theme, so it follows the theme while the
    // backgrounds, cards and borders come from the palette.
    const std::string css =
        "window.quillonix-onboarding { background-color: " + background + "; }\n"
        "headerbar.quillonix-titlebar, headerbar.quillonix-titlebar:backdrop { background: none;"
        " background-color: transparent; border: none; box-shadow: none; min-height: 0; padding: 0 6px; }\n"
        "headerbar.quillonix-titlebar button.titlebutton { min-width: 20px; min-height: 20px; padding: 0;"
        " margin: 0; }\n"
        ".quillonix-heading { font-weight: bold; font-size: 22px; }\n"
        ".quillonix-subheading { font-size: 12px; }\n"
        ".quillonix-card { background-color: " + card + "; border: 1px solid " + border +
        "; border-radius: 14px; }\n"
        ".quillonix-card-title { font-weight: bold; font-size: 13px; }\n"
        ".quillonix-card-detail { font-size: 11px; }\n"
        ".quillonix-accent-symbol { color: @theme_selected_bg_color; }\n"
        "button.quillonix-accent { background-image: none; background-color: @theme_selected_bg_color;"
        " border: none; box-shadow: none; padding: 0 10px; }\n"
        "button.quillonix-accent label { color: #ffffff; font-weight: 600; font-size: 13px; }\n"
        "window.quillonix-panel { background-color: transparent; }\n"
        ".quillonix-panel-body { background-color: " + background + "; border: 1px solid " + border +
        "; border-radius: 14px; }\n"
        ".quillonix-instruction { font-weight: 600; font-size: 12px; }\n"
        "button.quillonix-close { padding: 0; min-width: 18px; min-height: 18px; border: none;"
        " background: none; box-shadow: none; }\n"
        ".quillonix-tile { background-color: " + card + "; border: 1px solid " + border +
        "; border-radius: 12px; }\n"
        ".quillonix-tile-name { font-weight: 600; font-size: 15px; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // Application priority puts these rules above the theme's but below the user's own style
    // sheet. The screen keeps its own reference to the provider, so ours can go.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void addClass(GtkWidget* widget, const char* styleClass) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), styleClass);
}

GdkPixbuf* loadIcon(const std::vector<const char*>& names, int size) {
    std::vector<const char*> list(names);
    list.push_back(nullptr);  // the toolkit wants a terminated array
    // Names are tried in order, and the forced size scales an icon the theme has only in other
    // sizes. The result is also null when the icon is found but cannot be loaded.
    GtkIconInfo* info = gtk_icon_theme_choose_icon(gtk_icon_theme_get_default(), list.data(), size,
                                                   GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
    return pixbuf;
}

GtkWidget* symbolImage(const std::vector<const char*>& names, int size, const char* description, bool accent) {
    GtkWidget* image = nullptr;
    for (const char* name : names) {
        if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name)) {
            image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_BUTTON);
            break;
        }
    }
    // With no matching icon a blank image is returned, never null, so callers can set its size and
    // pack it without a check.
    if (!image) {
        image = gtk_image_new();
    }
    gtk_image_set_pixel_size(GTK_IMAGE(image), size);
    // "dim-label" is GTK's own class for secondary text and needs no rule in our style sheet.
    addClass(image, accent ? "quillonix-accent-symbol" : "dim-label");
    atk_object_set_name(gtk_widget_get_accessible(image), description);
    return image;
}

std::string applicationPath() {
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so the string is built from the returned length. Both
    // an error (-1) and an empty result give an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

GdkPixbuf* applicationIcon(int size) {
    return loadIcon({"application-x-executable", "application-x-executable-symbolic", "system-run-symbolic",
                     "image-missing"},
                    size);
}

} // namespace quillonix::gtkonboarding
