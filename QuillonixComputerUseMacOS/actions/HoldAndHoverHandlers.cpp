/*
 * Carries out the hover and hold requests by passing them to a HeldInput that outlives each call
 * and remembers what is down. Each handler takes a snapshot through the observer, works out its
 * key, button or point, and only then calls the HeldInput, so a bad parameter raises before an
 * event is posted through it. The returned record is marked unverified, since nothing is read
 * back, and carries the list of what is held afterwards.
 */
#include "actions/HoldAndHoverHandlers.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"
#include "actions/FocusRequirement.h"
#include "actions/KeyMap.h"
#include "actions/MouseButton.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "snapshot/AppStateObserver.h"
#include "windows/WindowRecovery.h"

namespace quillonix {
namespace {

// Never raises: a missing value and a value that is not a string both give nothing, which
// mouseButton() takes as the left button.
std::optional<std::string> heldRequestString(const JSONObject& params, const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end() || !found->second.isString()) return std::nullopt;
    return *found->second.string();
}

// `name` is the lower-cased spelling, so "Shift" is handed on as "shift". `flag` stays 0 for a key
// that is no modifier.
struct NamedKey {
    std::string name;
    std::uint16_t keyCode = 0;
    std::uint64_t flag = 0;
};

NamedKey namedKey(const JSONObject& params) {
    const std::string key = requiredString(params, "key");
    const std::string lowered = core::UnicodeText::lowercased(key);
    // Modifiers come first because they carry a flag: "Shift" gives code 56 with the shift flag,
    // while "a" falls through to the key table and gives code 0 with no flag. As 0 is a real key
    // code, test the optional and not the number.
    if (const std::optional<KeyModifier> modifier = KeyMap::modifier(lowered)) {
        return NamedKey{lowered, modifier->keyCode, modifier->flag};
    }
    if (const std::optional<std::uint16_t> code = KeyMap::code(lowered)) return NamedKey{lowered, *code, 0};
    throw ProviderError::coded("invalid_argument", "unsupported key '" + key + "' (one key or modifier name, such as \"shift\" or \"a\")");
}

// The element's centre or the window point the request names.
platform::Point pointerTarget(ActionContext& context, const Snapshot& snapshot, const JSONObject& params) {
    // An element index wins and x and y are then not read. An element without a frame raises
    // instead of falling back to them.
    if (const std::optional<std::int64_t> index = optionalInteger(params, "elementIndex")) {
        const std::optional<platform::Point> center = elementCenter(context.platform.accessibility(), snapshot, element(*index, snapshot));
        if (!center) {
            throw ProviderError::coded("element_not_found", "element " + std::to_string(*index) + " has no frame");
        }
        return *center;
    }
    const double x = requiredNumber(params, "x");
    const double y = requiredNumber(params, "y");
    return screenPoint(snapshot, x, y);
}

// Pointer input goes to the window under the point, so the target comes to
// the front first, as for a click.
platform::Point preparedPointer(ActionContext& context, const Snapshot& snapshot, const JSONObject& params) {
    // Worked out before the window is touched, so a missing coordinate or an element without a
    // frame raises with the windows left as they were.
    const platform::Point point = pointerTarget(context, snapshot, params);
    WindowRecovery(context.platform).recoverWindow(snapshot.app, snapshot.windowId, snapshot.windowBounds);
    return point;
}

// Call this after the HeldInput call, as the handlers do: it reads the list at that moment, so the
// reply to a press includes what was just pressed.
ActionRecord withHeld(ActionRecord record, const HeldInput& held) {
    record["held"] = held.held();
    return record;
}

} // namespace

ActionRecord HoldAndHoverHandlers::moveMouse(ActionContext& context, HeldInput& held, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    held.moveTo(preparedPointer(context, snapshot, params));
    return withHeld(actionMetadata("synthetic", std::string("moveMouse"), std::nullopt, unverifiedAction("synthetic_input")),
                    held);
}

ActionRecord HoldAndHoverHandlers::mouseDown(ActionContext& context, HeldInput& held, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    // Read before preparedPointer() runs, so a refused name such as "middle" does not bring the
    // window forward first.
    const MouseButton button = mouseButton(heldRequestString(params, "mouseButton"));
    held.buttonDown(button, preparedPointer(context, snapshot, params));
    return withHeld(actionMetadata("synthetic", std::string("mouseDown"), std::nullopt, unverifiedAction("synthetic_input")),
                    held);
}

ActionRecord HoldAndHoverHandlers::mouseUp(ActionContext& context, HeldInput& held, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    const MouseButton button = mouseButton(heldRequestString(params, "mouseButton"));
    // Released where it is asked to be, without raising anything first: the
    // drag it ends is in progress.
    held.buttonUp(button, pointerTarget(context, snapshot, params));
    return withHeld(actionMetadata("synthetic", std::string("mouseUp"), std::nullopt, unverifiedAction("synthetic_input")),
                    held);
}

ActionRecord HoldAndHoverHandlers::keyDown(ActionContext& context, HeldInput& held, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentKeyboardSnapshot(params);
    // Key events go to whatever has the focus, so the target window must have it before the key
    // goes down.
    FocusRequirement::requireTargetWindowFocused(context.platform, snapshot,
                                                 FocusRequirement::restoreWindowRequested(params));
    const NamedKey key = namedKey(params);
    held.keyDown(key.name, key.keyCode, key.flag);
    return withHeld(actionMetadata("synthetic", std::string("keyDown"), std::nullopt, unverifiedAction("synthetic_input")),
                    held);
}

ActionRecord HoldAndHoverHandlers::keyUp(ActionContext& context, HeldInput& held, const JSONObject& params) {
    // A key goes up wherever the focus is now: leaving it down is never safer.
    context.observer.currentKeyboardSnapshot(params);
    // Aliases resolve to one key code, so "cmd" going down and "command" going up both hand code
    // 55 to the HeldInput.
    const NamedKey key = namedKey(params);
    held.keyUp(key.name, key.keyCode);
    return withHeld(actionMetadata("synthetic", std::string("keyUp"), std::nullopt, unverifiedAction("synthetic_input")),
                    held);
}

} // namespace quillonix
