/*
 * Carries out clicks and secondary actions on a snapshot's elements, and clicks at window
 * coordinates. click brings the window forward, then tries an accessibility action for a plain
 * single click on an element; mouse input serves coordinates, repeated or modified clicks, and
 * elements where no action worked. performSecondaryAction goes through accessibility alone and
 * raises an error when that fails. Both begin with a snapshot from the observer and return a
 * record naming the route taken.
 */
#include "actions/ClickHandlers.h"

#include "actions/ActionPhaseTimings.h"
#include "actions/KeyMap.h"
#include "actions/MouseButton.h"
#include "actions/MouseInput.h"
#include "actions/SecureFieldSelection.h"
#include "platform/Accessibility.h"
#include "platform/Platform.h"
#include "protocol/ParameterReaders.h"
#include "protocol/ProviderError.h"
#include "platform/AXElementReads.h"
#include "snapshot/AppStateObserver.h"
#include "windows/WindowRecovery.h"

#include "QuillonixComputerUseMacOSCore/ActionArgumentValidation.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"
#include "QuillonixComputerUseMacOSCore/SyntheticMouseClickDelivery.h"
#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillonix {
namespace {

using core::UnicodeText;

// Tried in this order whatever order the element lists its actions in.
constexpr std::array<const char*, 3> pressActions = {"AXPress", "AXConfirm", "AXOpen"};
constexpr const char* showMenuAction = "AXShowMenu";

// A value of another type is treated as missing, so a numeric "mouseButton" gives the left button
// instead of an error.
std::optional<std::string> stringIfPresent(const JSONObject& params, const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end() || !found->second.isString()) return std::nullopt;
    return *found->second.string();
}

// Asked of the live element: its actions may have changed since the snapshot.
bool offersAction(platform::Accessibility& accessibility, const ElementRecord& record, const std::string& action) {
    const std::vector<std::string> current = AXElementReads::actions(accessibility, record.element);
    return std::any_of(current.begin(), current.end(),
                       [&](const std::string& name) { return UnicodeText::caseInsensitiveEquals(name, action); });
}

// Operates an element through accessibility: its context menu for "right",
// else the first press action it takes. The name of the action that worked,
// or none.
std::optional<std::string> performClickAction(platform::Accessibility& accessibility, const ElementRecord& record,
                                              const std::string& buttonName) {
    if (buttonName == "right") {
        if (!offersAction(accessibility, record, showMenuAction)) return std::nullopt;
        // A menu action that is offered but fails gives none as well, which lets click go on to a
        // real right click at the element's centre.
        if (accessibility.performAction(record.element, showMenuAction) != platform::axstatus::success) {
            return std::nullopt;
        }
        return showMenuAction;
    }
    // A failure does not end the search: if AXPress is offered but returns an error, AXConfirm and
    // then AXOpen are still tried.
    for (const char* press : pressActions) {
        if (offersAction(accessibility, record, press) &&
            accessibility.performAction(record.element, press) == platform::axstatus::success) {
            return press;
        }
    }
    return std::nullopt;
}

} // namespace

// The click count and modifiers are checked before the window is brought forward, so a bad value
// there ends the request without rearranging windows. The element number and coordinates are read
// afterwards.
ActionRecord ClickHandlers::click(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    const std::string buttonName = stringIfPresent(params, "mouseButton").value_or("left");
    const std::int64_t count = validatedOrRaise(core::ActionArgumentValidation::positiveInteger(
        numberIfPresent(params, "clickCount"), 1, "clickCount"));
    constexpr std::int64_t maxClickCount = core::SyntheticMouseClickDelivery::maxClickCount;
    // The limit is the one the mouse click delivery declares, so the check here and the delivery
    // code share a single number.
    if (count > maxClickCount) {
        throw ProviderError::coded("invalid_argument", "clickCount must be at most " + std::to_string(maxClickCount));
    }
    const std::vector<KeyModifier> modifiers = KeyMap::parseModifiers(stringIfPresent(params, "modifiers"));

    // Every route, accessibility included, acts on a window in front, so the
    // agent sees the same state it would after a real click.
    {
        // The inner block ends this phase before "act" begins; otherwise the two times would
        // overlap and the recovery would be counted twice.
        const ActionPhaseTimings::Phase phase("recoverWindow");
        WindowRecovery(context.platform).recoverWindow(snapshot.app, snapshot.windowId, snapshot.windowBounds);
    }
    const ActionPhaseTimings::Phase phase("act");

    const std::optional<std::int64_t> index = optionalInteger(params, "elementIndex");
    // An element number takes precedence: x and y are read, and both required, when it is absent.
    // They are window coordinates, so the window's origin is added before the click.
    if (!index) {
        const double x = requiredNumber(params, "x");
        const double y = requiredNumber(params, "y");
        const platform::Point point = screenPoint(snapshot, x, y);
        Input::click(context.platform, point, mouseButton(buttonName), count, modifiers, snapshot);
        // Posting mouse events tells nothing about what the application did with them, so the
        // effect is reported as unverified.
        return actionMetadata("synthetic", std::nullopt, std::nullopt, unverifiedAction("synthetic_input"));
    }

    const ElementRecord& record = element(*index, snapshot);
    // A double click or a shift click selects text.
    const SecureFieldSelection secureSelection(context.platform, snapshot,
                                               count > 1 || !modifiers.empty() ? &record : nullptr);
    // An accessibility action carries neither a count nor modifiers. A clickCount of 2, or a
    // single click with shift, therefore skips this route and goes to mouse input.
    if (modifiers.empty() && count <= 1) {
        if (const std::optional<std::string> performed =
                performClickAction(context.platform.accessibility(), record, buttonName)) {
            return actionMetadata("accessibility", performed, std::nullopt);
        }
    }
    const std::optional<platform::Point> center = elementCenter(context.platform.accessibility(), snapshot, record);
    // A missing frame matters just on this route; an element without one can still have been
    // operated through accessibility above.
    if (!center) {
        throw ProviderError::coded("element_not_clickable",
                                   "element " + std::to_string(*index) + " has no clickable frame");
    }
    Input::click(context.platform, *center, mouseButton(buttonName), count, modifiers, snapshot);
    // The fallback reason is the same whether the actions were tried without success or passed
    // over because of the count or modifiers.
    return actionMetadata("synthetic", std::nullopt, std::string("actionUnsupported"),
                          unverifiedAction("synthetic_input"));
}

// Unlike click, this does not bring the window forward and has no mouse fallback: the action
// either succeeds through accessibility or raises an error.
ActionRecord ClickHandlers::performSecondaryAction(ActionContext& context, const JSONObject& params) {
    const Snapshot snapshot = context.observer.currentSnapshot(params);
    const std::int64_t index = requiredInteger(params, "elementIndex");
    const ElementRecord& record = element(index, snapshot);
    const std::string requested = requiredString(params, "action");

    // The request may use the displayed name or the raw one, in any letter case, so "axshowmenu"
    // finds AXShowMenu. The first match in the snapshot's list wins, and its raw name is what gets
    // performed.
    const auto chosen = std::find_if(record.actions.begin(), record.actions.end(), [&](const std::string& raw) {
        return UnicodeText::caseInsensitiveEquals(requested, core::SnapshotRenderHeuristics::prettyAction(raw)) ||
               UnicodeText::caseInsensitiveEquals(requested, raw);
    });
    if (chosen == record.actions.end()) {
        throw ProviderError::coded("action_not_supported", "'" + requested +
                                                               "' is not a valid secondary action for element " +
                                                               std::to_string(index));
    }
    platform::Accessibility& accessibility = context.platform.accessibility();
    // The match came from the snapshot's list, so the live element is asked again before acting.
    // An action it no longer offers and one that fails give the same error.
    if (!offersAction(accessibility, record, *chosen) ||
        accessibility.performAction(record.element, *chosen) != platform::axstatus::success) {
        throw ProviderError::coded("accessibility_error", "AXUIElementPerformAction(" + *chosen + ") failed");
    }
    return actionMetadata("accessibility", *chosen, std::nullopt);
}

} // namespace quillonix
