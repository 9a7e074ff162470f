#pragma once

#include "onboarding/PermissionPalette.h"

#include <gtk/gtk.h>

#include <vector>
#include <string>

namespace quillonix::gtkonboarding {

// Whether the theme in use is a dark one (a theme variant or the dark
// preference), which picks the palette's dark colours.
bool prefersDarkAppearance();

// Installs the onboarding style sheet for the palette on the default screen.
// Sizes are in points, which GTK draws as pixels at scale 1.
void installStyle(const PermissionPalette& palette);

void addClass(GtkWidget* widget, const char* styleClass);

// The first of the named icons the theme has, at `size` points; nothing when
// the theme has none of them.
GdkPixbuf* loadIcon(const std::vector<const char*>& names, int size);

// An image of a symbolic icon (first name found), tinted with the accent
// colour or the secondary text colour, with the text assistive technology
// reads for it.
GtkWidget* symbolImage(const std::vector<const char*>& names, int size, const char* description, bool accent);

// The running executable: what the user drags into the permission list, and
// its icon.
std::string applicationPath();
GdkPixbuf* applicationIcon(int size);

} // namespace quillonix::gtkonboarding
