#pragma once

namespace quillonix {

struct PaletteColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const PaletteColour&) const = default;
};

// The onboarding window's and drag panel's fills. Text takes the toolkit's
// own label colours (primary, and the dimmed secondary one), so it follows
// the theme without a palette entry.
struct PermissionPalette {
    PaletteColour background;
    PaletteColour card;
    PaletteColour border;
    bool operator==(const PermissionPalette&) const = default;

    static const PermissionPalette& light();
    static const PermissionPalette& dark();
    static const PermissionPalette& forAppearance(bool dark) { return dark ? PermissionPalette::dark() : light(); }
};

} // namespace quillonix
