/*
 * Carries out typing, key press and shortcut requests against the element that has the focus in
 * the snapshot. Replacing text and selecting all are tried through accessibility first, where the
 * result can be read back; synthetic key events are the fallback, and a plain key press uses
 * nothing else. Those events go to whatever has the focus, so FocusRequirement is asked before
 * they are posted, while an accessibility edit may finish the request before that check. Each
 * handler also keeps a SecureFieldSelection alive until it returns.
 */
#include "actions/KeyboardHandlers.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "actions/ActionPhaseTimings.h"
#include "actions/FocusRequirement.h"
#include "actions/KeyboardInput.h"
#include "actions/SecureFieldSelection.h"
#include "actions/TextInput.h"
#include "actions/Utf16Text.h"
#include "platform/Platform.h"
#include "protocol/ParameterReaders.h"
#include "platform/AXElementReads.h"
#include "snapshot/AppStateObserver.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillonix {

namespace {

// "super" and "win" name the command key for key presses, but a client
// saying them means another desktop's select-all, so they do not count here.
constexpr std::array<std::string_view, 5> selectAllCommandNames = {"cmd", "command", "meta", "cmdorctrl",
                                                                   "commandorcontrol"};

// Works on whole code points, so blanks beyond ASCII, such as the no-break space, go too. Line
// breaks are not blanks to u_isblank() and stay.
std::string withoutBlanks(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 codePoint = 0;
        U8_NEXT(bytes, offset, length, codePoint);
        // U8_NEXT has already moved `offset` past the sequence. Malformed bytes give a negative
        // code point and are copied unchanged.
        if (codePoint >= 0 && u_isblank(codePoint)) {
            continue;
        }
        kept.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    }
    return kept;
}

// "Cmd + A", "cmd-a", "CommandOrControl+a": the shortcut a text field
// understands as select all, which is done through accessibility instead.
bool isSelectAllShortcut(const std::string& key) {
    std::string normalized = withoutBlanks(core::UnicodeText::lowercased(key));
    std::replace(normalized.begin(), normalized.end(), '-', '+');
    std::vector<std::string_view> pieces;
    std::string_view rest(normalized);
    while (!rest.empty()) {
        const std::size_t plus = rest.find('+');
        const std::string_view piece = rest.substr(0, plus);
        // Empty pieces are dropped, so "cmd++a" still counts as select all.
        if (!piece.empty()) pieces.push_back(piece);
        rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    }
    // The key has to come last: "a+cmd" is no match. Neither is "ctrl+a", since control is not
    // among the command names; both are left to the ordinary key press.
    if (pieces.empty() || pieces.back() != "a") {
        return false;
    }
    return std::any_of(pieces.begin(), pieces.end(), [](std::string_view piece) {
        return std::find(selectAllCommandNames.begin(), selectAllCommandNames.end(), piece) !=
               selectAllCommandNames.end();
    });
}

// Nothing when the focused element cannot be selected through accessibility.
std::optional<ActionRecord> selectAll(platform::Accessibility& accessibility, const Snapshot& snapshot) {
    const ElementRecord* record = focusedRecord(snapshot);
    if (record == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::string> current =
        AXElementReads::rawStringAttribute(accessibility, record->element, "AXValue");
    if (!current) {
        return std::nullopt;
    }
    // The range counts UTF-16 units and not bytes: "aé" has length 2 although it takes 3 bytes in
    // UTF-8.
    const platform::AXRange everything{0, static_cast<std::int64_t>(Utf16Text::length(*current))};
    if (accessibility.setAttributeValue(record->element, "AXSelectedTextRange", everything) !=
        platform::axstatus::success) {
        return std::nullopt;
    }
    // Read again after selecting, so that the selection is compared with the text the field holds
    // now and not with the earlier length.
    const std::optional<std::string> value =
        AXElementReads::rawStringAttribute(accessibility, record->element, "AXValue");
    const std::optional<platform::AXRange> selection = TextInput::selectedTextRange(accessibility, record->element);
    // The selection must start at 0 and span the whole value; an empty field passes with location
    // 0 and length 0. An unconfirmed selection still returns a record, which keeps hotkey() from
    // sending the shortcut as well.
    const bool selected = value && selection && selection->location == 0 &&
                          selection->length == static_cast<std::int64_t>(Utf16Text::length(*value));
    return actionMetadata(
        "accessibility", "AXSelectAll", std::nullopt,
        selected ? verifiedAction("selection", std::nullopt,
                                  TextInput::revealablePreview(accessibility, record->element, *value, true))
                 : unverifiedAction("provider_unavailable"));
}

// Types the text as keys, each line break ("\n", "\r\n" or "\r") as one
// press of Return, whatever character the platform would type for it.
void typeLines(platform::Platform& platform, std::string_view text) {
    while (!text.empty()) {
        const std::size_t lineBreak = text.find_first_of("\r\n");
        // For "ab\r\ncd" this finds 2: "ab" is typed, Return is pressed, four characters are
        // removed, and the next round types "cd" and returns. A break at 0 has no text before it,
        // so only Return is pressed.
        if (lineBreak != 0) {
            Input::typeText(platform, std::string(text.substr(0, lineBreak)));
        }
        if (lineBreak == std::string_view::npos) {
            return;
        }
        Input::pressKey(platform, "return");
        // "\r\n" is a single press, while "\n\r" makes two. The size check keeps a final "\r" from
        // reading past the end.
        const bool pair = text[lineBreak] == '\r' && lineBreak + 1 < text.size() && text[lineBreak + 1] == '\n';
        text.remove_prefix(lineBreak + (pair ? 2 : 1));
    }
}

// The default "" makes a record without a state count as not verified.
bool isVerified(const VerificationRecord& verification) { return verification.value("state", "") == "verified"; }

} // namespace

ActionRecord KeyboardHandlers::typeText(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentKeyboardSnapshot(params);
    const std::string text = requiredString(params, "text");
    const ActionPhaseTimings::Phase phase("act");
    platform::Accessibility& accessibility = context.platform.accessibility();
    const ElementRecord* focused = focusedRecord(snapshot);
    const SecureFieldSelection secureSelection(context.platform, snapshot, focused);
    // A line feed typed into a one-line field is the Return key, as a person
    // types it: it activates what Return activates there (the dialog's
    // default button, the calculator's "="). Set as text, it would give the
    // field a character it never holds and activate nothing.
    const std::size_t lineBreak = text.find_first_of("\r\n");
    const bool pressesReturn = lineBreak != std::string::npos && focused != nullptr &&
                               TextInput::isSingleLineField(accessibility, focused->element);
    if (!pressesReturn) {
        // Any record ends the request here, verified or not, so the text is not entered a second
        // time as keys. Nothing returned means the text is typed instead.
        if (auto replaced = TextInput::replaceFocusedSelection(accessibility, snapshot, text)) {
            return std::move(*replaced);
        }
    }
    FocusRequirement::requireTargetWindowFocused(context.platform, snapshot,
                                                 FocusRequirement::restoreWindowRequested(params));
    // What is still to be typed, as a view into `text`. For "12\n" in a one-line field, a verified
    // first line leaves just "\n", so typeLines() only presses Return. If accessibility gives no
    // result, the view keeps all of "12\n" and the digits are typed too.
    std::string_view keys = text;
    if (pressesReturn && lineBreak > 0) {
        // The first line goes in through accessibility, read back before
        // Return submits it; a field that did not take it is not submitted.
        const std::string firstLine = text.substr(0, lineBreak);
        if (std::optional<VerificationRecord> entered =
                TextInput::replaceSelection(accessibility, focused->element, firstLine)) {
            if (!isVerified(*entered)) {
                return actionMetadata("accessibility", "AXReplaceSelection", std::nullopt, std::move(entered));
            }
            keys.remove_prefix(lineBreak);
        }
    }
    typeLines(context.platform, keys);
    // Verification is given `keys`, the part that went out as key events, and not the first line
    // that was already read back above.
    return actionMetadata("synthetic", "typeText", std::nullopt,
                          TextInput::typedTextVerification(context.platform, snapshot.app.pid, keys));
}

ActionRecord KeyboardHandlers::pressKey(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentKeyboardSnapshot(params);
    FocusRequirement::requireTargetWindowFocused(context.platform, snapshot,
                                                 FocusRequirement::restoreWindowRequested(params));
    const SecureFieldSelection secureSelection(context.platform, snapshot);
    Input::pressKey(context.platform, requiredString(params, "key"));
    // Posting a key tells nothing about its effect, so the record stays unverified even when the
    // press worked.
    return actionMetadata("synthetic", "pressKey", std::nullopt, unverifiedAction("synthetic_input"));
}

ActionRecord KeyboardHandlers::hotkey(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentKeyboardSnapshot(params);
    const std::string key = requiredString(params, "key");
    const SecureFieldSelection secureSelection(context.platform, snapshot);
    // Tried before the focus check because it addresses the element itself and needs no keyboard
    // focus. When it gives nothing, the window must have the focus and the shortcut goes out as
    // keys.
    if (isSelectAllShortcut(key)) {
        if (auto selected = selectAll(context.platform.accessibility(), snapshot)) {
            return *selected;
        }
    }
    FocusRequirement::requireTargetWindowFocused(context.platform, snapshot,
                                                 FocusRequirement::restoreWindowRequested(params));
    Input::pressKey(context.platform, key);
    return actionMetadata("synthetic", "hotkey", std::nullopt, unverifiedAction("synthetic_input"));
}

} // namespace quillonix
