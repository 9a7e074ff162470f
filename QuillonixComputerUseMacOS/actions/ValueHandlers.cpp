#include "actions/ValueHandlers.h"

#include "actions/FocusRequirement.h"
#include "actions/KeyboardInput.h"
#include "actions/SecureFieldSelection.h"
#include "actions/TextInput.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "platform/AXElementReads.h"
#include "snapshot/AppStateObserver.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

namespace quillonix {

namespace {

// How long the target may take to fetch the text after the paste key: it
// asks for the clipboard only once it handles the key, and a busy
// application handles it late.
constexpr std::chrono::milliseconds pasteReadWait{2000};

// A number value equals the text it was set from when the text is that
// number in full ("42", "42.0", "4.2e1").
bool sameNumber(const std::string& text, const platform::AXNumber& number) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    return errno == 0 && end != begin && *end == '\0' && std::isfinite(parsed) && parsed == number.asDouble();
}

// Copies of every item with the types whose data could be read; the
// originals belong to the pasteboard and are gone once it is cleared.
std::vector<platform::PasteboardItem> savedItems(platform::Pasteboard& pasteboard) {
    std::vector<platform::PasteboardItem> saved;
    for (const platform::PasteboardItem& item : pasteboard.items()) {
        platform::PasteboardItem copy;
        for (const platform::PasteboardEntry& entry : item.entries) {
            if (entry.data) {
                copy.entries.push_back(entry);
            }
        }
        saved.push_back(std::move(copy));
    }
    return saved;
}

void restoreItems(platform::Pasteboard& pasteboard, const std::vector<platform::PasteboardItem>& saved) {
    pasteboard.clearContents();
    if (!saved.empty()) {
        pasteboard.writeItems(saved);
        // Held outside this process from now on, so that nothing of the
        // user's goes with it.
        pasteboard.keepContentsOutsideProcess();
    }
}

} // namespace

ActionRecord ValueHandlers::setValue(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    const std::int64_t index = requiredInteger(params, "elementIndex");
    const ElementRecord& record = element(index, snapshot);
    const SecureFieldSelection secureSelection(context.platform, snapshot, &record);
    const auto member = params.find("value");
    if (member == params.end() || !member->second.isString()) {
        throw ProviderError::coded("invalid_argument", "missing value");
    }
    const std::string& value = *member->second.string();

    platform::Accessibility& accessibility = context.platform.accessibility();
    const platform::AXResult<bool> settable = accessibility.isAttributeSettable(record.element, "AXValue");
    if (!settable.ok() || !*settable.value) {
        throw ProviderError::coded("value_not_settable", "element " + std::to_string(index) + " is not settable");
    }
    if (const platform::AXStatus status = accessibility.setAttributeValue(record.element, "AXValue", value);
        status != platform::axstatus::success) {
        throw ProviderError::coded("accessibility_error",
                                   "AXUIElementSetAttributeValue failed with " + std::to_string(status));
    }
    std::optional<std::string> readBack = AXElementReads::rawStringAttribute(accessibility, record.element, "AXValue");
    bool matches = readBack == value;
    if (!readBack) {
        // Sliders, spin buttons and progress bars hold numbers.
        if (const auto number = AXElementReads::numberAttribute(accessibility, record.element, "AXValue")) {
            readBack = number->decimalText();
            matches = sameNumber(value, *number);
        }
    }
    // A password set into a secure field is never echoed back, not even as
    // what was expected.
    const std::optional<std::string> expected = TextInput::revealablePreview(accessibility, record.element, value, false);
    if (!readBack) {
        return actionMetadata("accessibility", "AXSetValue", std::nullopt,
                              unverifiedAction("provider_unavailable", expected));
    }
    const std::optional<std::string> shown = TextInput::revealablePreview(accessibility, record.element, *readBack, false);
    return actionMetadata("accessibility", "AXSetValue", std::nullopt,
                          matches ? verifiedAction("value", expected, shown)
                                  : unverifiedAction("value_mismatch", expected, shown));
}

ActionRecord ValueHandlers::pasteText(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentKeyboardSnapshot(params);
    const std::string text = requiredString(params, "text");
    const SecureFieldSelection secureSelection(context.platform, snapshot);
    if (auto replaced = TextInput::replaceFocusedSelection(context.platform.accessibility(), snapshot, text)) {
        return std::move(*replaced);
    }
    FocusRequirement::requireTargetWindowFocused(context.platform, snapshot,
                                                 FocusRequirement::restoreWindowRequested(params));

    platform::Pasteboard& pasteboard = context.platform.pasteboard();
    const std::vector<platform::PasteboardItem> saved = savedItems(pasteboard);
    pasteboard.clearContents();
    // The user's clipboard goes back whatever happens to the paste.
    try {
        // A password is offered to its field's application alone.
        const bool put = secureSelection.secureField() ? pasteboard.setStringFor(text, snapshot.app.pid)
                                                       : pasteboard.setString(text, platform::pasteboardTypeString);
        if (!put) {
            throw ProviderError::coded("accessibility_error", "failed to put the text on the pasteboard");
        }
        Input::pressKey(context.platform, "cmd+v");
    } catch (...) {
        restoreItems(pasteboard, saved);
        throw;
    }
    // The text stays on the clipboard until the target has fetched it; what
    // it never fetched did not arrive, and the reply must not say otherwise.
    const std::optional<bool> read = pasteboard.waitForReadBy(snapshot.app.pid, pasteReadWait);
    restoreItems(pasteboard, saved);
    if (read == false) {
        throw ProviderError::coded("accessibility_error",
                                   snapshot.app.name + " did not take the pasted text from the clipboard within " +
                                       std::to_string(pasteReadWait.count()) +
                                       " ms of command+V, so nothing was pasted; focus a text field and retry, or "
                                       "use type-text");
    }
    return actionMetadata("clipboard", "paste", std::nullopt, unverifiedAction("clipboard_paste"));
}

} // namespace quillonix
