#include "actions/TextInput.h"

#include "QuillonixComputerUseMacOSCore/LongTextPreview.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"
#include "actions/Utf16Text.h"
#include "platform/AXElementReads.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "windows/WindowElementReads.h"
#include "snapshot/AXSnapshotReader.h"

#include <algorithm>
#include <cstdint>

namespace quillonix {

namespace {

// Counted in characters as the rendering code counts them, not in bytes.
constexpr std::size_t previewCharacters = 120;

} // namespace

std::optional<platform::AXRange> TextInput::selectedTextRange(platform::Accessibility& accessibility,
                                                              const platform::AXElement& element) {
    const platform::AXResult<platform::AttributeValue> read =
        accessibility.copyAttributeValue(element, "AXSelectedTextRange");
    if (!read.ok()) {
        return std::nullopt;
    }
    // An attribute that holds something other than a range is treated like a missing one.
    if (const auto* range = std::get_if<platform::AXRange>(&*read.value)) {
        return *range;
    }
    return std::nullopt;
}

std::optional<VerificationRecord> TextInput::replaceSelection(platform::Accessibility& accessibility,
                                                              const platform::AXElement& element,
                                                              const std::string& text) {
    const platform::AXResult<bool> settable = accessibility.isAttributeSettable(element, "AXValue");
    if (!settable.ok() || !*settable.value) {
        return std::nullopt;
    }
    const std::optional<std::string> current = AXElementReads::rawStringAttribute(accessibility, element, "AXValue");
    if (!current) {
        return std::nullopt;
    }
    const std::u16string units = Utf16Text::lenient(*current);
    const auto count = static_cast<std::int64_t>(units.size());
    const platform::AXRange selection = selectedTextRange(accessibility, element).value_or(platform::AXRange{count, 0});

    const std::int64_t start = std::clamp<std::int64_t>(selection.location, 0, count);
    // Written so that a huge length cannot overflow start + length.
    const std::int64_t end = selection.length >= count - start ? count : std::max(start, start + selection.length);
    const std::u16string inserted = Utf16Text::lenient(text);
    // Asked before the edit: every write drops the tree read for it, and
    // whether a field hides what it holds does not change with its text.
    const bool revealable = revealablePreview(accessibility, element, {}, false).has_value();
    const auto shown = [revealable](std::string_view value, bool shortened) -> std::optional<std::string> {
        if (!revealable) return std::nullopt;
        return shortened ? preview(value) : core::LongTextPreview::bounded(value);
    };
    const std::string replaced = Utf16Text::utf8(units.substr(0, static_cast<std::size_t>(start))) + text +
                                 Utf16Text::utf8(units.substr(static_cast<std::size_t>(end)));

    if (accessibility.setAttributeValue(element, "AXValue", replaced) != platform::axstatus::success) {
        return std::nullopt;
    }
    const std::optional<std::string> readBack = AXElementReads::rawStringAttribute(accessibility, element, "AXValue");
    if (readBack && *readBack == *current && replaced != *current) {
        // Accepted and ignored, as some web fields do: keystrokes may still
        // get through, and the selection they will replace is left as it was.
        return std::nullopt;
    }
    // The caret is a courtesy to whoever types next; the edit stands without it.
    accessibility.setAttributeValue(element, "AXSelectedTextRange",
                                    platform::AXRange{start + static_cast<std::int64_t>(inserted.size()), 0});
    // The field took the edit in some form (it may upper-case, format or cut
    // it): typing the text again would enter it twice. What was typed into a
    // password field is not repeated in the reply either.
    const std::optional<std::string> expected = shown(text, false);
    if (!readBack) {
        return unverifiedAction("provider_unavailable", expected);
    }
    if (*readBack != replaced) {
        return unverifiedAction("value_mismatch", expected, shown(*readBack, true));
    }
    return verifiedAction("focusedText", expected, shown(replaced, true));
}

bool TextInput::isSingleLineField(platform::Accessibility& accessibility, const platform::AXElement& element) {
    const std::optional<std::string> role = AXElementReads::stringAttribute(accessibility, element, "AXRole");
    return role == "AXTextField" || role == "AXComboBox" || role == "AXSearchField";
}

VerificationRecord TextInput::typedTextVerification(platform::Platform& platform, int pid, std::string_view typed) {
    const std::size_t lastBreak = typed.find_last_of("\r\n\t");
    const std::string_view lastPiece = lastBreak == std::string_view::npos ? typed : typed.substr(lastBreak + 1);
    if (lastPiece.empty()) {
        return unverifiedAction("synthetic_input");
    }
    platform::Accessibility& accessibility = platform.accessibility();
    platform::Clock& clock = platform.clock();
    const platform::AXElement application = accessibility.createApplication(pid);
    const std::chrono::nanoseconds start = clock.now();
    const std::chrono::nanoseconds deadline = start + typedTextWait;
    // Also bounded in rounds, for a clock whose sleeps do not advance it.
    constexpr int mostRounds = static_cast<int>(typedTextWait / typedTextPoll) + 1;
    constexpr int mostFocusRounds = static_cast<int>(focusMoveWait / typedTextPoll) + 1;
    for (int round = 0;; ++round) {
        const std::optional<platform::AXElement> field =
            WindowElementReads::elementAttribute(accessibility, application, "AXFocusedUIElement");
        const std::optional<std::string> held =
            field ? AXElementReads::rawStringAttribute(accessibility, *field, "AXValue") : std::nullopt;
        if (!held) {
            // A terminal, a canvas, a list: keys went somewhere no value
            // shows. Unless the keys opened a field and the focus is on its
            // way there, as "/" opens a file chooser's location field.
            if (clock.now() - start >= focusMoveWait || round >= mostFocusRounds) {
                return unverifiedAction("synthetic_input");
            }
            clock.sleep(typedTextPoll);
            continue;
        }
        if (held->find(lastPiece) != std::string::npos) {
            return verifiedAction("focusedText", revealablePreview(accessibility, *field, typed, false),
                                  revealablePreview(accessibility, *field, *held, true));
        }
        if (clock.now() >= deadline || round == mostRounds) {
            // Keys lost to a popup that opened halfway, or a field that kept
            // only part of them: never an edit to report as done.
            return unverifiedAction("value_mismatch", revealablePreview(accessibility, *field, typed, false),
                                    revealablePreview(accessibility, *field, *held, true));
        }
        clock.sleep(typedTextPoll);
    }
}

// Line breaks become spaces one for one, so "\r\n" leaves two. A longer text is cut to 120
// characters plus "...", at most 123 in all.
std::string TextInput::preview(std::string_view text) {
    std::string oneLine(text);
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
    if (core::SnapshotRenderingText::characterCount(oneLine) <= previewCharacters) {
        return oneLine;
    }
    return core::SnapshotRenderingText::prefixCharacters(oneLine, previewCharacters) + "...";
}

std::optional<std::string> TextInput::revealablePreview(platform::Accessibility& accessibility,
                                                        const platform::AXElement& element, std::string_view text,
                                                        bool shortened) {
    AXSnapshotReader reader(accessibility);
    const std::string role = reader.stringAttribute(element, "AXRole").value_or("");
    if (reader.isSecureTextElement(element, role)) {
        return std::nullopt;
    }
    // A long value is in the tree already; the record shows the start of it.
    return shortened ? preview(text) : core::LongTextPreview::bounded(text);
}

std::optional<ActionRecord> TextInput::replaceFocusedSelection(platform::Accessibility& accessibility,
                                                               const Snapshot& snapshot, const std::string& text) {
    // The focused element comes from the snapshot, while its value and selection are read live.
    const ElementRecord* record = focusedRecord(snapshot);
    if (record == nullptr) {
        return std::nullopt;
    }
    std::optional<VerificationRecord> verification = replaceSelection(accessibility, record->element, text);
    if (!verification) {
        return std::nullopt;
    }
    // "AXReplaceSelection" is the label for this edit in the record; what is carried out is a
    // write to "AXValue".
    return actionMetadata("accessibility", "AXReplaceSelection", std::nullopt, std::move(verification));
}

} // namespace quillonix
