/*
 * Builds the light and dark palettes, each on first use as a function-local static, so the
 * returned reference stays valid until static objects are destroyed at exit.
 */
#include "onboarding/PermissionPalette.h"

namespace quillonix {
namespace {

PaletteColour white(double level, double alpha) { return {level, level, level, alpha}; }

} // namespace

const PermissionPalette& PermissionPalette::light() {
    static const PermissionPalette palette{white(0.94, 0.98), white(0.99, 0.98), PaletteColour{0, 0, 0, 0.14}};
    return palette;
}

const PermissionPalette& PermissionPalette::dark() {
    static const PermissionPalette palette{white(0.2, 0.98), white(0.25, 0.98), PaletteColour{1, 1, 1, 0.22}};
    return palette;
}

} // namespace quillonix
