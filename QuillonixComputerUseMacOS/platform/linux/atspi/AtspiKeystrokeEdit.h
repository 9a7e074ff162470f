#pragma once

#include "platform/Accessibility.h"
#include "platform/Events.h"
#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiTreeCache.h"
#include "platform/linux/atspi/AtspiX11Windows.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix::platform::linux_desktop {

// Browsers let a field on a page change only as a person changes it: Firefox
// answers true to every EditableText call on page content and changes
// nothing, and Chromium offers no EditableText at all. This edit brings the
// field's window to the front, focuses the field through accessibility,
// selects the part of its text that differs from the wanted text, and types
// over that part. Typing only the difference keeps a splice at the caret (a
// paste) from retyping the rest of the field.
//
// Every step is confirmed before the next: keys are typed only once the
// window is active, the field has the focus and the selection is where it
// should be, so that they never land anywhere else.
class AtspiKeystrokeEdit {
public:
    // How long the window manager and the browser may take for each step.
    static constexpr std::chrono::milliseconds stepBound{1500};

    // The characters [start, end) of the field's text that the edit
    // replaces with `replacement`.
    struct Splice {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::string replacement;
        bool operator==(const Splice&) const = default;
    };

    // Whether the text of `node` is set by keystrokes: it is editable text
    // that offers no EditableText or sits in a web document.
    static bool needsKeystrokes(const AtspiAppTree& tree, const AtspiNode& node);

    // The smallest run of `current` to replace so that it reads `wanted`,
    // counted in characters (code points). `masked` text (a password field
    // shows its mask, not its text) is replaced whole.
    static Splice splice(std::string_view current, std::string_view wanted, bool masked);

    // Whether keys can enter `text` and nothing else: a tab would move the
    // focus on, a line break would submit a one-line field's form, and
    // other control characters press keys of their own or none.
    static bool typeable(std::string_view text, bool multiLine);

    AtspiKeystrokeEdit(AtspiBus& bus, AtspiX11Windows& windows, Events& keyboard);

    // Success once the keys were typed into the focused field and the field
    // reads the wanted text, or `stepBound` has passed; whether it kept the
    // text is for the caller to read back. `cannotComplete` when a step
    // could not be confirmed, before any key was typed; `illegalArgument`
    // when the wanted text is not `typeable`.
    // `window` is the field's top-level window: its accessible path and
    // its X window.
    AXStatus replaceText(const std::string& bus, const AtspiNode& node, const std::string& windowPath,
                         XWindowId window, const std::string& wanted);

private:
    bool hasState(const std::string& bus, const std::string& path, AtspiState state);
    bool activate(const std::string& bus, const std::string& windowPath, XWindowId window);
    bool focus(const std::string& bus, const std::string& path);
    bool select(const std::string& bus, const std::string& path, std::int64_t start, std::int64_t end);
    bool type(const std::string& text);
    bool press(std::uint16_t keyCode, std::optional<char16_t> unit);
    std::optional<std::string> text(const std::string& bus, const std::string& path);

    AtspiBus& bus_;
    AtspiX11Windows& windows_;
    Events& keyboard_;
};

} // namespace quillonix::platform::linux_desktop
