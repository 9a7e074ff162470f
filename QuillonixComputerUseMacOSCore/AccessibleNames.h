#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::core {

// Texts that toolkits hand out where a person's words belong, and that a
// tree must not show as such.
struct AccessibleNames {
    // A toolkit's type name given as an object's name when the program set
    // none: "GtkButton", "AdwGizmo", "GtkSourceView", "QPushButton". One word
    // of ASCII letters and digits, a toolkit's prefix (Gtk, Gdk, Gsk, Adw,
    // Hdy, Atk, Vte, Wnck, Q) and a capitalised word after it, so "QA",
    // "Adwaita" or "GTK" stay names.
    static bool isToolkitTypeName(std::string_view name);

    // A key binding given where an action's name belongs: GTK's accelerator
    // syntax ("<Control>s", "<Primary><Shift>z") or modifiers joined by "+"
    // ("Ctrl+S", "Alt+Shift+F4").
    static bool isKeyBinding(std::string_view name);

    // The name a person reads where GTK 4 joins a button's mnemonic label
    // text to the label's own name: "_Save Save" or "S_elect Select" read
    // "Save" and "Select". Only that echo is undone, so "file_name",
    // "Bora Bora" and "_Save" stay as they are.
    static std::string withoutMnemonicEcho(std::string_view name);

    // A rectangle on the screen, y growing downwards.
    struct Box {
        double x = 0, y = 0, width = 0, height = 0;
    };
    // Forms that never tie a label to its field (zenity's) still place it
    // where a person reads it as the field's: on the same line just before
    // the field, or just above it. Which of `labels` labels `field` so, the
    // nearest first and one before over one above at the same distance;
    // nothing when none does.
    static constexpr double mostGapBefore = 160;
    static std::optional<std::size_t> besideLabel(const Box& field, const std::vector<Box>& labels);
};

} // namespace quillonix::core
