#pragma once

#include "actions/ActionFrame.h"
#include "platform/Accessibility.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillonix {

namespace platform { class Platform; }

// Text fields edited through accessibility rather than keystrokes, and how
// their content is shown back to the client.
struct TextInput {
    // How long typed keys may take to show in the field they went to.
    static constexpr std::chrono::milliseconds typedTextWait{1000};
    static constexpr std::chrono::milliseconds typedTextPoll{50};
    // How long the focus may take to reach a field that the keys opened.
    static constexpr std::chrono::milliseconds focusMoveWait{500};

    // "AXSelectedTextRange" when it is a packed range (UTF-16 units).
    static std::optional<platform::AXRange> selectedTextRange(platform::Accessibility& accessibility,
                                                              const platform::AXElement& element);

    // Replaces the element's selection (or inserts at the end without one)
    // by `text`, puts the caret after it and reads the value back. Nothing
    // when the value is not settable text, the set failed or the field kept
    // its old value; the verified "focusedText" record when the value came
    // back as written, else an unverified record ("value_mismatch",
    // "provider_unavailable") for an edit that must not be typed again.
    static std::optional<VerificationRecord> replaceSelection(platform::Accessibility& accessibility,
                                                              const platform::AXElement& element,
                                                              const std::string& text);

    // The accessibility route of typing and pasting: the action record of
    // replacing the selection of the snapshot's focused element, or nothing
    // when there is no focused element or it cannot be edited that way.
    static std::optional<ActionRecord> replaceFocusedSelection(platform::Accessibility& accessibility,
                                                               const Snapshot& snapshot, const std::string& text);

    // Whether the element is a text field that holds one line (an entry, a
    // combo box's entry, a search field): there a line feed is the Return key.
    static bool isSingleLineField(platform::Accessibility& accessibility, const platform::AXElement& element);

    // After keystrokes: whether the application's focused field came to hold
    // what was typed after the last line break or tab (what keys before it
    // did, Return or Tab, is the application's to decide). Waits up to
    // `typedTextWait` for the field to catch up, and up to `focusMoveWait`
    // for the focus to reach a text field. The verified "focusedText"
    // record when it holds it, the unverified "value_mismatch" record when it
    // never did, and the unverified "synthetic_input" one when there is no
    // text field to read or nothing to look for.
    static VerificationRecord typedTextVerification(platform::Platform& platform, int pid, std::string_view typed);

    // A field's content on one line, at most 120 user-perceived characters
    // followed by "...".
    static std::string preview(std::string_view text);

    // What "actualPreview" or "expected" may show of the element's text:
    // nothing at all for a password-like field, whatever else confirms the
    // edit; otherwise the 120-character preview when `shortened`, else the
    // text bounded to a few thousand characters.
    static std::optional<std::string> revealablePreview(platform::Accessibility& accessibility,
                                                        const platform::AXElement& element, std::string_view text,
                                                        bool shortened);
};

} // namespace quillonix
