/*
 * Answers accessibility queries, attribute writes, actions, clicks, scrolling and key input for a
 * simulated desktop held in one shared model. A query or write first passes the validity check,
 * then looks for an explicit attribute on the element or application, and falls back to a value
 * computed from the model. Input takes another route: a point or the current focus is resolved to
 * an element, whose actions or key bindings run as effects. Both routes end in the same model
 * state and the same storing helpers, so a typed character or a pressed button shows up in the
 * next read.
 */
#include "platform/simulated/DesktopBehaviour.h"

#include "platform/simulated/KeyNames.h"
#include "platform/simulated/TextEditing.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace quillonix::platform::simulated {
namespace {

using Kind = HandleKey::Kind;

// Elements with these roles have a writable AXValue and AXSelectedTextRange by default, and only
// they can receive typed text through focusedTextElement.
const std::set<std::string> textInputRoles = {"AXTextField", "AXTextArea", "AXSearchField", "AXComboBox"};
// The order is a priority: click takes the first of these names that the element offers with a
// success status, whatever order the element lists its actions in. An element offering AXOpen and
// then AXPress is pressed.
const std::vector<std::string> pressActions = {"AXPress", "AXConfirm", "AXOpen"};
constexpr double scrollLineHeight = 10.0;

// The size test must come first, because std::equal with three iterators reads as many characters
// from b as a has.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for a negative char other than EOF,
               // and bytes of non-ASCII UTF-8 text can be negative.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns the text a field keeps after its transform. For reject the text comes back unchanged;
// write and replaceSelectionWith test for reject themselves before they call this.
std::string transformed(const std::string& text, TextTransform how) {
    std::string result = text;
    switch (how) {
    case TextTransform::none:
    case TextTransform::reject:
        break;
    case TextTransform::uppercase:
        // toUTF8String appends to its argument, so without the clear the original text would stay
        // in front of the converted one. The root locale keeps the mapping independent of the
        // user's language. The length may change: "ß" becomes "SS", so callers must measure the
        // result and not the input.
        result.clear();
        icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(result);
        break;
    case TextTransform::lowercase:
        result.clear();
        icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
        break;
    case TextTransform::trim: {
        const auto first = result.find_first_not_of(" \t\r\n");
        const auto last = result.find_last_not_of(" \t\r\n");
        // Text made only of blanks has no first character to keep and becomes empty. For "  ab "
        // first is 2 and last is 3, so two characters from position 2 are kept.
        result = first == std::string::npos ? std::string() : result.substr(first, last - first + 1);
        break;
    }
    }
    return result;
}

// The pid is left at 0 because element handles are told apart by index; the owning pid is read
// from the element in the model.
HandleKey elementKey(ElementIndex index) { return HandleKey{Kind::element, 0, index}; }

} // namespace

// Builds a handle for a key without checking that the key is alive. A handle may therefore outlive
// its element or application, and the status is decided by validity when the handle is used.
AXElement DesktopBehaviour::handle(const HandleKey& key) const {
    std::size_t hash = 0x5157;
    switch (key.kind) {
    case Kind::systemWide:
        hash = 0x5157;
        break;
    case Kind::application:
        if (const auto index = model_.applicationIndex(key.pid)) {
            hash = model_.applications[*index].hash;
        } else {
            // A pid the model does not hold still gets a stable hash derived from the pid, so a
            // handle for it can be created; later requests on it answer cannotComplete.
            hash = static_cast<std::size_t>(key.pid) * 0x100000001B3ULL + 0xA5;
        }
        break;
    case Kind::element:
        // An index beyond the element table falls back to the index itself, which avoids reading
        // past the end of the table.
        hash = key.index < model_.elements.size() ? model_.elements[key.index].hash : key.index;
        break;
    }
    return AXElement(std::make_shared<SimulatedElementHandle>(desktop_, key, hash));
}

// Accepts only handles created for this very desktop. Element keys are indices into one model, so
// a key from another desktop would silently point at an unrelated element here.
std::optional<HandleKey> DesktopBehaviour::keyOf(const AXElement& element) const {
    const auto* simulated = dynamic_cast<const SimulatedElementHandle*>(&element.backend());
    if (!simulated || simulated->desktop() != desktop_) {
        return std::nullopt;
    }
    return simulated->key();
}

// Turns stored keys into live handles on the way out; other kinds of value pass through unchanged.
// The model stores keys and not handles, and fromAttributeValue is the way back.
AttributeValue DesktopBehaviour::toAttributeValue(const StoredValue& value) const {
    return std::visit(
        [&](const auto& alternative) -> AttributeValue {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, HandleKey>) {
                return handle(alternative);
            } else if constexpr (std::is_same_v<T, std::vector<HandleKey>>) {
                std::vector<AXElement> elements;
                elements.reserve(alternative.size());
                for (const auto& key : alternative) {
                    elements.push_back(handle(key));
                }
                return elements;
            } else {
                return alternative;
            }
        },
        value);
}

// Yields nothing when an element belongs to another backend or desktop, which callers must treat
// as an unusable value.
std::optional<StoredValue> DesktopBehaviour::fromAttributeValue(const AttributeValue& value) const {
    return std::visit(
        [&](const auto& alternative) -> std::optional<StoredValue> {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, AXElement>) {
                if (auto key = keyOf(alternative)) {
                    return StoredValue{*key};
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, std::vector<AXElement>>) {
                std::vector<HandleKey> keys;
                for (const auto& element : alternative) {
                    auto key = keyOf(element);
                    if (!key) {
                        // One foreign element rejects the whole list, so a caller never stores a
                        // list that has quietly lost entries.
                        return std::nullopt;
                    }
                    keys.push_back(*key);
                }
                return StoredValue{keys};
            } else {
                return StoredValue{alternative};
            }
        },
        value);
}

// The gate in front of the model lookups: after success, callers index the element table and
// dereference the application pointer without further checks. A dead element answers
// invalidElement, while an unknown or terminated application answers cannotComplete.
AXStatus DesktopBehaviour::validity(const HandleKey& key) const {
    switch (key.kind) {
    case Kind::systemWide:
        return axstatus::success;
    case Kind::application: {
        const auto index = model_.applicationIndex(key.pid);
        if (!index || model_.applications[*index].terminated) {
            return axstatus::cannotComplete;
        }
        return axstatus::success;
    }
    case Kind::element:
        return model_.elementAlive(key.index) ? axstatus::success : axstatus::invalidElement;
    }
    return axstatus::failure;
}

// Computes an attribute from the live model state, or yields nothing when the attribute is unknown
// or has no value right now; read tells those two cases apart with derivedNames. For an element
// key the index must already have passed validity, because the element and its window are used
// unchecked.
std::optional<StoredValue> DesktopBehaviour::derived(const HandleKey& key, const std::string& attribute) const {
    switch (key.kind) {
    case Kind::systemWide: {
        if (attribute == "AXRole") return StoredValue{std::string("AXSystemWide")};
        // Apart from AXRole, the system-wide answers below depend on a running frontmost
        // application; without one they are empty.
        const auto* front = model_.frontmostPid ? model_.application(*model_.frontmostPid) : nullptr;
        if (!front || front->terminated) {
            return std::nullopt;
        }
        if (attribute == "AXFocusedApplication") return StoredValue{HandleKey{Kind::application, front->pid, 0}};
        if (attribute == "AXFocusedUIElement") {
            if (front->focusedElement && model_.elementAlive(*front->focusedElement)) {
                return StoredValue{elementKey(*front->focusedElement)};
            }
            return std::nullopt;
        }
        // This attribute is answered only if the description switches it on, and derivedNames
        // lists it under the same condition. A desktop with the switch off thus reports it as
        // unsupported and not as empty.
        if (attribute == "AXFocusedWindow" && model_.systemWide.answersFocusedWindow && front->focusedWindow) {
            if (const auto element = model_.windows[*front->focusedWindow].element;
                element && model_.elementAlive(*element)) {
                return StoredValue{elementKey(*element)};
            }
        }
        return std::nullopt;
    }
    case Kind::application: {
        const auto index = model_.applicationIndex(key.pid);
        if (!index) {
            return std::nullopt;
        }
        const auto& application = model_.applications[*index];
        auto windowElements = [&] {
            std::vector<HandleKey> keys;
            // Walking the z-order gives the windows in stacking order and not in creation order.
            // Closed windows and windows without an accessibility element are left out; whether a
            // window is minimized is not looked at.
            for (auto window : model_.zOrder) {
                const auto& live = model_.windows[window];
                if (live.application == *index && live.open && live.element) {
                    keys.push_back(elementKey(*live.element));
                }
            }
            return keys;
        };
        auto focusedWindowElement = [&]() -> std::optional<StoredValue> {
            if (!application.focusedWindow) return std::nullopt;
            const auto& live = model_.windows[*application.focusedWindow];
            if (!live.open || !live.element) return std::nullopt;
            return StoredValue{elementKey(*live.element)};
        };
        if (attribute == "AXRole") return StoredValue{std::string("AXApplication")};
        if (attribute == "AXRoleDescription") return StoredValue{std::string("application")};
        if (attribute == "AXTitle") return StoredValue{application.name};
        // An application's children are exactly its listed windows, unless the description sets an
        // explicit AXChildren, which read consults first.
        if (attribute == "AXWindows" || attribute == "AXChildren") return StoredValue{windowElements()};
        if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") return focusedWindowElement();
        if (attribute == "AXFocusedUIElement") {
            if (application.focusedElement && model_.elementAlive(*application.focusedElement)) {
                return StoredValue{elementKey(*application.focusedElement)};
            }
            return std::nullopt;
        }
        // Comparing the optional pid directly gives false when no application is frontmost.
        if (attribute == "AXFrontmost") return StoredValue{model_.frontmostPid == application.pid};
        if (attribute == "AXHidden") return StoredValue{application.hidden};
        // These flags are filled by write when an application attribute such as
        // AXManualAccessibility is set. Until a flag exists, the attribute is missing from
        // derivedNames as well.
        if (const auto flag = application.storedFlags.find(attribute); flag != application.storedFlags.end()) {
            return StoredValue{flag->second};
        }
        return std::nullopt;
    }
    case Kind::element: {
        const auto& element = model_.elements[key.index];
        const auto& window = model_.windows[*element.window];
        if (attribute == "AXRole") {
            if (element.role.empty()) return std::nullopt;
            return StoredValue{element.role};
        }
        if (attribute == "AXChildren") {
            std::vector<HandleKey> children;
            const auto& owner = model_.applications[window.application];
            // Some applications expose their web content only after accessibility has been
            // switched on for them. Until then the web area answers with an empty list, which is a
            // success with no children and not an error. elementAt stops at the same boundary, so
            // hit testing and tree walking agree.
            if (element.role == "AXWebArea" && owner.requiresManualAccessibility && !owner.manualAccessibilityOn()) {
                return StoredValue{children};
            }
            for (auto child : element.children) {
                // Dead children are filtered on each read, so the stored child lists can keep
                // entries for elements that have gone away.
                if (model_.elementAlive(child)) {
                    children.push_back(elementKey(child));
                }
            }
            return StoredValue{children};
        }
        if (attribute == "AXParent") {
            // An element without a parent hangs directly under its application, which lets a climb
            // through AXParent end at the application handle.
            if (element.parent) return StoredValue{elementKey(*element.parent)};
            return StoredValue{HandleKey{Kind::application, element.pid, 0}};
        }
        // A window root does not answer these two for itself; a read of AXWindow on the root
        // therefore reports the attribute as unsupported unless it is set explicitly.
        if ((attribute == "AXWindow" || attribute == "AXTopLevelUIElement") && !element.isWindowRoot && window.element) {
            return StoredValue{elementKey(*window.element)};
        }
        if (attribute == "AXPosition" || attribute == "AXSize") {
            const auto frame = model_.absoluteFrame(key.index);
            // Without a known frame both attributes are absent, and derivedNames then leaves them
            // out too.
            if (!frame) return std::nullopt;
            if (attribute == "AXPosition") return StoredValue{frame->origin};
            return StoredValue{frame->size};
        }
        if (attribute == "AXFocused" && element.focusable) {
            const auto& owner = model_.applications[window.application];
            // For a window root, focus means being the focused window of its application; for
            // other elements it means being the application's focused element. Both are judged
            // within the application, so they can be true while another application is in front.
            if (element.isWindowRoot) return StoredValue{owner.focusedWindow == *element.window};
            return StoredValue{owner.focusedElement == key.index};
        }
        if (element.isWindowRoot) {
            if (attribute == "AXWindowNumber" && window.description.exposesWindowNumber) {
                return StoredValue{AXNumber{static_cast<std::int64_t>(window.description.number)}};
            }
            if (attribute == "AXMinimized") return StoredValue{window.minimized};
            if (attribute == "AXMain") return StoredValue{window.main};
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// Lists the derived attributes a key supports by trying each candidate against derived, so the
// list follows the current state.
std::vector<std::string> DesktopBehaviour::derivedNames(const HandleKey& key) const {
    static const std::vector<std::string> systemWide = {"AXRole", "AXFocusedApplication", "AXFocusedUIElement",
                                                        "AXFocusedWindow"};
    static const std::vector<std::string> application = {"AXRole",         "AXRoleDescription", "AXTitle",
                                                         "AXChildren",     "AXWindows",         "AXFocusedWindow",
                                                         "AXMainWindow",   "AXFocusedUIElement", "AXFrontmost",
                                                         "AXHidden",       "AXManualAccessibility",
                                                         "AXEnhancedUserInterface"};
    static const std::vector<std::string> element = {"AXRole",   "AXChildren", "AXParent",       "AXWindow",
                                                     "AXTopLevelUIElement", "AXPosition", "AXSize", "AXFocused",
                                                     "AXWindowNumber", "AXMinimized", "AXMain"};
    const auto& candidates = key.kind == Kind::systemWide ? systemWide
                             : key.kind == Kind::application ? application
                                                             : element;
    std::vector<std::string> names;
    for (const auto& name : candidates) {
        // Some attributes stay listed although they have no value at the moment. With no focused
        // window, an application's AXFocusedWindow then reads as noValue, whereas an unlisted name
        // reads as attributeUnsupported. The system-wide AXFocusedWindow is excluded, as its
        // support is itself configurable.
        if (derived(key, name) || (key.kind == Kind::application && (name == "AXFocusedWindow" || name == "AXMainWindow" ||
                                                                      name == "AXFocusedUIElement")) ||
            (key.kind == Kind::systemWide && name != "AXFocusedWindow")) {
            names.push_back(name);
        }
    }
    return names;
}

// Explicit attributes win over derived ones, including their configured failures. Not const,
// because a read can use up one of the configured temporary failures; internal code that only
// wants the value uses peek.
AXResult<StoredValue> DesktopBehaviour::read(const HandleKey& key, const std::string& attribute) {
    if (const auto status = validity(key); status != axstatus::success) {
        return {status, std::nullopt};
    }
    LiveAttribute* explicitAttribute = nullptr;
    if (key.kind == Kind::element) {
        explicitAttribute = model_.elements[key.index].attribute(attribute);
    } else if (key.kind == Kind::application) {
        // The pointer is used without a null check because validity has already found this
        // application in the model.
        explicitAttribute = model_.application(key.pid)->attribute(attribute);
    } else if (attribute == "AXFocusedApplication" && model_.systemWide.focusedApplicationStatus != axstatus::success) {
        return {model_.systemWide.focusedApplicationStatus, std::nullopt};
    }
    if (explicitAttribute) {
        if (explicitAttribute->readStatus != axstatus::success) {
            return {explicitAttribute->readStatus, std::nullopt};
        }
        // Simulates an attribute that fails a few times and then recovers. With a count of 2, the
        // first two reads answer cannotComplete and the third returns the value.
        if (explicitAttribute->failReadsRemaining > 0) {
            --explicitAttribute->failReadsRemaining;
            return {axstatus::cannotComplete, std::nullopt};
        }
        // An explicit attribute without a value hides the derived one: the answer is noValue and
        // the lookup does not go on to derived.
        if (!explicitAttribute->value) {
            return {axstatus::noValue, std::nullopt};
        }
        return {axstatus::success, explicitAttribute->value};
    }
    if (auto value = derived(key, attribute)) {
        return {axstatus::success, std::move(value)};
    }
    const auto names = derivedNames(key);
    // Separates "supported but empty" from "unknown", using the same list that attributeNames
    // reports.
    const bool known = std::find(names.begin(), names.end(), attribute) != names.end();
    return {known ? axstatus::noValue : axstatus::attributeUnsupported, std::nullopt};
}

// Reads the value as the desktop itself sees it. Configured read failures are neither reported nor
// counted down, so typing or toggling does not disturb what a client's next read will return.
std::optional<StoredValue> DesktopBehaviour::peek(const HandleKey& key, const std::string& attribute) const {
    if (validity(key) != axstatus::success) {
        return std::nullopt;
    }
    const LiveAttribute* explicitAttribute = nullptr;
    const auto& model = model_;
    if (key.kind == Kind::element) {
        explicitAttribute = model.elements[key.index].attribute(attribute);
    } else if (key.kind == Kind::application) {
        explicitAttribute = model.application(key.pid)->attribute(attribute);
    }
    if (explicitAttribute) {
        return explicitAttribute->value;
    }
    return derived(key, attribute);
}

AXResult<std::vector<std::string>> DesktopBehaviour::attributeNames(const HandleKey& key) {
    if (const auto status = validity(key); status != axstatus::success) {
        return {status, std::nullopt};
    }
    std::vector<std::string> names = derivedNames(key);
    const std::vector<LiveAttribute>* explicitAttributes = nullptr;
    if (key.kind == Kind::element) {
        const auto& element = model_.elements[key.index];
        if (element.attributeNamesStatus != axstatus::success) {
            return {element.attributeNamesStatus, std::nullopt};
        }
        // An advertised list replaces the computed one completely, so an element can claim names
        // it does not answer or hide names it does.
        if (element.advertisedNames) {
            return {axstatus::success, *element.advertisedNames};
        }
        explicitAttributes = &element.attributes;
    } else if (key.kind == Kind::application) {
        explicitAttributes = &model_.application(key.pid)->attributes;
    }
    if (explicitAttributes) {
        for (const auto& attribute : *explicitAttributes) {
            // An explicit attribute may override a derived one of the same name; the check keeps
            // such a name from appearing twice.
            if (std::find(names.begin(), names.end(), attribute.name) == names.end()) {
                names.push_back(attribute.name);
            }
        }
    }
    return {axstatus::success, names};
}

// Returns a copy on purpose of use: perform and click run effects from it, and SetActionsEffect
// may replace the element's own list meanwhile. Window roots gain AXRaise unless they already list
// it, in which case the listed entry keeps its own status and effects.
std::vector<ActionDescription> DesktopBehaviour::actionsOf(ElementIndex index) const {
    std::vector<ActionDescription> actions = model_.elements[index].actions;
    if (model_.elements[index].isWindowRoot &&
        std::none_of(actions.begin(), actions.end(), [](const ActionDescription& a) { return a.name == "AXRaise"; })) {
        ActionDescription raise;
        raise.name = "AXRaise";
        actions.push_back(std::move(raise));
    }
    return actions;
}

AXResult<std::vector<std::string>> DesktopBehaviour::actionNames(const HandleKey& key) {
    if (const auto status = validity(key); status != axstatus::success) {
        return {status, std::nullopt};
    }
    if (key.kind != Kind::element) {
        // Applications and the system-wide object offer no actions, which is reported as an empty
        // list and not as an error.
        return {axstatus::success, std::vector<std::string>{}};
    }
    if (const auto status = model_.elements[key.index].actionNamesStatus; status != axstatus::success) {
        return {status, std::nullopt};
    }
    std::vector<std::string> names;
    for (const auto& action : actionsOf(key.index)) {
        names.push_back(action.name);
    }
    return {axstatus::success, names};
}

// Decides writability where the description does not say. settable, write and focusedTextElement
// share it, so a change here affects what clients are told, what they can write and where typed
// text can go.
bool DesktopBehaviour::defaultSettable(const HandleKey& key, const std::string& attribute) const {
    if (key.kind == Kind::application) {
        return attribute == "AXManualAccessibility" || attribute == "AXEnhancedUserInterface" ||
               attribute == "AXFrontmost" || attribute == "AXHidden";
    }
    if (key.kind != Kind::element) {
        return false;
    }
    const auto& element = model_.elements[key.index];
    if (attribute == "AXFocused" && element.focusable) {
        return true;
    }
    // For a window root the decision ends here, so the text input rule below does not apply to it.
    if (element.isWindowRoot) {
        return attribute == "AXMinimized" || attribute == "AXMain" || attribute == "AXPosition" ||
               attribute == "AXSize";
    }
    return textInputRoles.count(element.role) && (attribute == "AXValue" || attribute == "AXSelectedTextRange");
}

AXResult<bool> DesktopBehaviour::settable(const HandleKey& key, const std::string& attribute) {
    if (const auto status = validity(key); status != axstatus::success) {
        return {status, std::nullopt};
    }
    LiveAttribute* explicitAttribute = nullptr;
    if (key.kind == Kind::element) {
        explicitAttribute = model_.elements[key.index].attribute(attribute);
    } else if (key.kind == Kind::application) {
        explicitAttribute = model_.application(key.pid)->attribute(attribute);
    }
    if (explicitAttribute) {
        if (explicitAttribute->settableStatus != axstatus::success) {
            return {explicitAttribute->settableStatus, std::nullopt};
        }
        // An explicit attribute that leaves its settable flag open still follows the default rule.
        // An AXValue on an AXTextField is then writable, while the same attribute on a static text
        // is not.
        return {axstatus::success, explicitAttribute->settable.value_or(defaultSettable(key, attribute))};
    }
    if (defaultSettable(key, attribute)) {
        return {axstatus::success, true};
    }
    // A derived value that is not writable by default is reported as supported but read-only; only
    // a name with neither is unsupported.
    if (derived(key, attribute)) {
        return {axstatus::success, false};
    }
    return {axstatus::attributeUnsupported, std::nullopt};
}

// Sets a value directly, without looking at settable flags, set statuses or transforms; those are
// enforced by the callers. An existing attribute keeps its other settings, and only its value
// changes.
void DesktopBehaviour::store(ElementIndex index, const std::string& attribute, StoredValue value) {
    auto& element = model_.elements[index];
    if (auto* existing = element.attribute(attribute)) {
        existing->value = std::move(value);
        return;
    }
    LiveAttribute added;
    added.name = attribute;
    added.value = std::move(value);
    // Growing the vector can move its elements, so a LiveAttribute pointer into this element's
    // attributes must not be used after a store that may add a name.
    element.attributes.push_back(std::move(added));
}

// Replaces the text and collapses the selection to a caret in one step, so a stale selection
// cannot point past the end of a shorter text. Positions count UTF-16 units: "a" followed by an
// emoji outside the basic plane has length 3. The transform is not applied here.
void DesktopBehaviour::setText(ElementIndex index, const std::string& text, std::int64_t caret) {
    store(index, "AXValue", text);
    const auto length = static_cast<std::int64_t>(utf16Length(text));
    store(index, "AXSelectedTextRange", AXRange{std::clamp<std::int64_t>(caret, 0, length), 0});
}

// The checks run in a fixed order: validity, the configured set status, writability, then the type
// of the value. A configured failure therefore shows even for an attribute that would not be
// writable.
AXStatus DesktopBehaviour::write(const HandleKey& key, const std::string& attribute, const StoredValue& value) {
    if (const auto status = validity(key); status != axstatus::success) {
        return status;
    }
    LiveAttribute* explicitAttribute = nullptr;
    if (key.kind == Kind::element) {
        explicitAttribute = model_.elements[key.index].attribute(attribute);
    } else if (key.kind == Kind::application) {
        explicitAttribute = model_.application(key.pid)->attribute(attribute);
    }
    if (explicitAttribute && explicitAttribute->setStatus != axstatus::success) {
        return explicitAttribute->setStatus;
    }
    // An explicit settable flag wins in both directions: it can lock a text field or open an
    // attribute that is read-only by default.
    const bool isSettable = explicitAttribute && explicitAttribute->settable ? *explicitAttribute->settable
                                                                             : defaultSettable(key, attribute);
    if (!isSettable) {
        return axstatus::attributeUnsupported;
    }
    if (key.kind == Kind::systemWide) {
        return axstatus::attributeUnsupported;
    }
    if (key.kind == Kind::application) {
        auto& application = *model_.application(key.pid);
        const bool* flag = std::get_if<bool>(&value);
        if (attribute == "AXFrontmost") {
            if (!flag) return axstatus::illegalArgument;
            // Writing false succeeds without effect, since the request names no other application
            // to bring forward.
            if (*flag) model_.bringApplicationForward(application.pid, false);
            return axstatus::success;
        }
        if (attribute == "AXHidden") {
            if (!flag) return axstatus::illegalArgument;
            application.hidden = *flag;
            return axstatus::success;
        }
        // With an explicit attribute a value of another type is accepted as well; without one only
        // a boolean can be kept, because storedFlags holds nothing else.
        if (explicitAttribute) {
            explicitAttribute->value = value;
        } else if (flag) {
            application.storedFlags[attribute] = *flag;
        } else {
            return axstatus::illegalArgument;
        }
        return axstatus::success;
    }

    auto& element = model_.elements[key.index];
    // Copied before anything is stored, because a later store may add an attribute and leave
    // explicitAttribute dangling.
    const TextTransform transform = explicitAttribute ? explicitAttribute->transform : TextTransform::none;
    if (attribute == "AXFocused") {
        const bool* flag = std::get_if<bool>(&value);
        if (!flag) return axstatus::illegalArgument;
        if (*flag) {
            model_.focusElement(key.index);
        } else if (!element.isWindowRoot) {
            auto& owner = *model_.application(element.pid);
            // Clearing the focus only counts if this element holds it; otherwise the write would
            // take the focus away from a different element.
            if (owner.focusedElement == key.index) owner.focusedElement.reset();
        }
        return axstatus::success;
    }
    // These writes change the window itself and not an attribute on its root element, so hit
    // testing and scrolling see the new bounds at once.
    if (element.isWindowRoot) {
        const auto window = *element.window;
        if (attribute == "AXMinimized") {
            const bool* flag = std::get_if<bool>(&value);
            if (!flag) return axstatus::illegalArgument;
            model_.windows[window].minimized = *flag;
            return axstatus::success;
        }
        if (attribute == "AXMain") {
            const bool* flag = std::get_if<bool>(&value);
            if (!flag) return axstatus::illegalArgument;
            // A window stops being main only when another one takes over; writing false changes
            // nothing and still succeeds.
            if (*flag) model_.focusWindow(window);
            return axstatus::success;
        }
        if (attribute == "AXPosition") {
            const auto* point = std::get_if<Point>(&value);
            if (!point) return axstatus::illegalArgument;
            model_.windows[window].bounds.origin = *point;
            return axstatus::success;
        }
        if (attribute == "AXSize") {
            const auto* size = std::get_if<Size>(&value);
            if (!size) return axstatus::illegalArgument;
            model_.windows[window].bounds.size = *size;
            return axstatus::success;
        }
    }
    if (attribute == "AXValue") {
        if (const auto* text = std::get_if<std::string>(&value)) {
            if (transform == TextTransform::reject) {
                return axstatus::success;  // accepted, then ignored: the field keeps its value
            }
            const auto kept = transformed(*text, transform);
            // The caret goes behind the text that was kept, not the text that was sent: writing "
            // ab " to a trimming field stores "ab" with the caret at 2.
            setText(key.index, kept, static_cast<std::int64_t>(utf16Length(kept)));
            return axstatus::success;
        }
        if (transform == TextTransform::reject) {
            return axstatus::success;
        }
        store(key.index, attribute, value);
        return axstatus::success;
    }
    if (attribute == "AXSelectedTextRange") {
        const auto* requested = std::get_if<AXRange>(&value);
        if (!requested) return axstatus::illegalArgument;
        // peek is used so that an AXValue set up to fail its reads can still limit the range. A
        // missing or non-text value counts as length 0.
        const auto current = peek(key, "AXValue");
        const auto* text = current ? std::get_if<std::string>(&*current) : nullptr;
        const auto length = text ? static_cast<std::int64_t>(utf16Length(*text)) : 0;
        // The location is limited first, so the upper bound for the size cannot be negative. With
        // a text of length 5, a request for location 3 and length 10 is stored as location 3 and
        // length 2.
        const auto location = std::clamp<std::int64_t>(requested->location, 0, length);
        const auto size = std::clamp<std::int64_t>(requested->length, 0, length - location);
        store(key.index, attribute, AXRange{location, size});
        return axstatus::success;
    }
    store(key.index, attribute, value);
    return axstatus::success;
}

// The default behaviour for actions that carry no effects of their own. Names are compared
// exactly, so callers pass the spelling from the action list. An action not handled here does
// nothing, and perform still reports success for it.
void DesktopBehaviour::builtInAction(ElementIndex index, const std::string& action) {
    auto& element = model_.elements[index];
    if (element.isWindowRoot && action == "AXRaise") {
        // Raising changes the stacking order and focusing changes the focus; the action needs
        // both.
        model_.raiseWindow(*element.window);
        model_.focusWindow(*element.window);
        return;
    }
    if (element.scroll && action.rfind("AXScroll", 0) == 0) {
        const auto frame = model_.absoluteFrame(index);
        // One page is the full visible frame. Without a frame the distance is 0.
        const double pageHeight = frame ? frame->height() : 0;
        const double pageWidth = frame ? frame->width() : 0;
        if (action == "AXScrollDownByPage") scrollBy(index, 0, pageHeight);
        if (action == "AXScrollUpByPage") scrollBy(index, 0, -pageHeight);
        if (action == "AXScrollRightByPage") scrollBy(index, pageWidth, 0);
        if (action == "AXScrollLeftByPage") scrollBy(index, -pageWidth, 0);
        return;
    }
    if (element.role == "AXCheckBox" && action == "AXPress") {
        // The effect names no element, so runEffects applies it to the check box itself.
        runEffects(index, {ToggleEffect{}});
    }
}

// Finds the action, returns its configured failure if it has one, and otherwise runs its effects
// or, when there are none, the built-in behaviour. A failing action changes nothing in the model.
AXStatus DesktopBehaviour::perform(const HandleKey& key, const std::string& action) {
    if (const auto status = validity(key); status != axstatus::success) {
        return status;
    }
    if (key.kind != Kind::element) {
        return axstatus::actionUnsupported;
    }
    const auto actions = actionsOf(key.index);
    const auto found = std::find_if(actions.begin(), actions.end(),
                                    [&](const ActionDescription& offered) { return equalsIgnoringCase(offered.name, action); });
    if (found == actions.end()) {
        return axstatus::actionUnsupported;
    }
    if (found->status != axstatus::success) {
        return found->status;
    }
    if (found->effects.empty()) {
        builtInAction(key.index, found->name);
    } else {
        runEffects(key.index, found->effects);
    }
    return axstatus::success;
}

// Runs the effects in order, each seeing the changes of those before it. Ids are resolved when the
// effect runs. An effect whose target cannot be resolved is skipped, and the rest still run.
void DesktopBehaviour::runEffects(std::optional<ElementIndex> actor, const std::vector<Effect>& effects) {
    auto target = [&](const std::string& id) -> std::optional<ElementIndex> {
        // An empty id stands for the element that triggered the effects. There may be none, for
        // instance for a key binding when nothing has the focus.
        if (id.empty()) return actor;
        return model_.resolveElementId(id);
    };
    auto window = [&](const std::string& id) -> std::optional<std::size_t> {
        // An empty window id means the window the actor lives in, so a button can close its own
        // window without naming it.
        if (id.empty()) return actor ? model_.elements[*actor].window : std::nullopt;
        const auto found = model_.windowsById.find(id);
        if (found == model_.windowsById.end()) return std::nullopt;
        return found->second;
    };
    for (const auto& effect : effects) {
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, ToggleEffect>) {
                    if (auto index = target(e.element)) {
                        const auto current = peek(elementKey(*index), "AXValue");
                        // The result when there is no value, or one that is neither boolean nor
                        // number. Otherwise a boolean flips and stays a boolean, and a number goes
                        // from nonzero to 0 or from 0 to 1, so the type a client reads does not
                        // change.
                        StoredValue next = AXNumber{std::int64_t{1}};
                        if (current) {
                            if (const auto* flag = std::get_if<bool>(&*current)) {
                                next = !*flag;
                            } else if (const auto* number = std::get_if<AXNumber>(&*current)) {
                                next = AXNumber{std::int64_t{number->asDouble() != 0 ? 0 : 1}};
                            }
                        }
                        store(*index, "AXValue", next);
                    }
                } else if constexpr (std::is_same_v<T, SetAttributeEffect>) {
                    if (auto index = target(e.element)) {
                        auto stored = storedValue(model_, e.value);
                        // A described value that cannot be turned into a stored one leaves the
                        // attribute as it was.
                        if (auto* value = std::get_if<StoredValue>(&stored)) {
                            if (e.attribute == "AXValue") {
                                if (const auto* text = std::get_if<std::string>(value)) {
                                    setText(*index, *text, static_cast<std::int64_t>(utf16Length(*text)));
                                    // Leaves only the visitor for this effect; the loop goes on
                                    // with the next one. Text takes setText so that the caret
                                    // moves to its end along with the new value.
                                    return;
                                }
                            }
                            store(*index, e.attribute, *value);
                        }
                    }
                } else if constexpr (std::is_same_v<T, OpenWindowEffect>) {
                    if (auto index = window(e.window)) model_.openWindow(*index);
                } else if constexpr (std::is_same_v<T, CloseWindowEffect>) {
                    if (auto index = window(e.window)) model_.closeWindow(*index);
                } else if constexpr (std::is_same_v<T, FocusEffect>) {
                    if (auto index = target(e.element)) model_.focusElement(*index);
                } else if constexpr (std::is_same_v<T, SetActionsEffect>) {
                    // This can replace the list of the very element whose action is running, which
                    // works because that action's effects come from the copy made by actionsOf.
                    if (auto index = target(e.element)) model_.elements[*index].actions = e.actions;
                } else if constexpr (std::is_same_v<T, ActivateEffect>) {
                    model_.bringApplicationForward(e.pid, false);
                }
            },
            effect);
    }
}

// Visible windows are tried in z-order, and the first one holding the point settles the answer, so
// windows behind it are never reached.
std::optional<HandleKey> DesktopBehaviour::elementAt(Point point) const {
    for (auto windowIndex : model_.zOrder) {
        if (!model_.windowVisible(windowIndex)) {
            continue;
        }
        const auto& window = model_.windows[windowIndex];
        if (!window.bounds.contains(point)) {
            continue;
        }
        if (!window.element) {
            // A window without an accessibility element still blocks what lies behind it, and the
            // hit is reported as its application.
            return HandleKey{Kind::application, model_.applications[window.application].pid, 0};
        }
        // Deepest element whose frame holds the point; later siblings lie on
        // top of earlier ones. Elements without a frame are looked through.
        ElementIndex best = *window.element;
        std::vector<ElementIndex> stack = {*window.element};
        std::set<ElementIndex> seen;
        while (!stack.empty()) {
            const auto current = stack.back();
            stack.pop_back();
            // Guards against visiting an element twice, which would loop forever if child lists
            // formed a cycle.
            if (!seen.insert(current).second) {
                continue;
            }
            const auto& element = model_.elements[current];
            const auto& owner = model_.applications[window.application];
            if (element.role == "AXWebArea" && owner.requiresManualAccessibility && !owner.manualAccessibilityOn()) {
                continue;  // its content is not exposed yet
            }
            for (auto child : element.children) {
                if (model_.elements[child].parent != current) {
                    continue;  // a reference, not a part of this element
                }
                const auto frame = model_.absoluteFrame(child);
                if (!frame) {
                    // A child without a frame does not become the result, but its own children may
                    // still hold the point.
                    stack.push_back(child);
                } else if (frame->contains(point)) {
                    best = child;
                    stack.push_back(child);
                }
            }
        }
        return elementKey(best);
    }
    return std::nullopt;
}

// Finds the scroll area of one application under the point. Windows of other applications are
// passed over even when they lie in front. The first matching window decides: if it holds no
// scroll area there, the windows behind it are not searched.
std::optional<ElementIndex> DesktopBehaviour::scrollAreaAt(int pid, Point point) const {
    for (auto windowIndex : model_.zOrder) {
        const auto& window = model_.windows[windowIndex];
        if (!model_.windowVisible(windowIndex) || model_.applications[window.application].pid != pid ||
            !window.bounds.contains(point) || !window.element) {
            continue;
        }
        std::optional<ElementIndex> found;
        std::vector<ElementIndex> stack = {*window.element};
        std::set<ElementIndex> seen;
        while (!stack.empty()) {
            const auto current = stack.back();
            stack.pop_back();
            if (!seen.insert(current).second) {
                continue;
            }
            for (auto child : model_.elements[current].children) {
                if (model_.elements[child].parent != current) {
                    continue;
                }
                const auto frame = model_.absoluteFrame(child);
                // A child with a frame that misses the point is dropped with its whole subtree,
                // while a child without a frame is searched further.
                if (frame && !frame->contains(point)) {
                    continue;
                }
                if (frame && model_.elements[child].scroll) {
                    // The walk goes on below a match, so an area nested inside another is reached
                    // later and replaces the outer one. Requiring a frame fits scrollBy, which
                    // ignores areas without one.
                    found = child;
                }
                stack.push_back(child);
            }
        }
        return found;
    }
    return std::nullopt;
}

// Moves the content by a distance and keeps the offset between 0 and the part that does not fit.
// With content 500 high in a frame of 200 the limit is 300, so scrolling from 250 by 200 stops at
// 300.
void DesktopBehaviour::scrollBy(ElementIndex scrollArea, double deltaX, double deltaY) {
    auto& element = model_.elements[scrollArea];
    if (!element.scroll || !element.frame) {
        return;
    }
    auto& scroll = *element.scroll;
    const double maxY = std::max(0.0, scroll.contentHeight - element.frame->height());
    const double maxX = std::max(0.0, scroll.contentWidth - element.frame->width());
    scroll.offsetY = std::clamp(scroll.offsetY + deltaY, 0.0, maxY);
    scroll.offsetX = std::clamp(scroll.offsetX + deltaX, 0.0, maxX);
    // Scroll bars show where the content stands, from 0 to 1.
    for (auto child : element.children) {
        auto& bar = model_.elements[child];
        if (bar.role != "AXScrollBar") {
            continue;
        }
        const auto* orientation = bar.attribute("AXOrientation");
        // A bar counts as vertical unless it states the horizontal orientation explicitly.
        const bool horizontal = orientation && orientation->value &&
                                std::get_if<std::string>(&*orientation->value) &&
                                std::get<std::string>(*orientation->value) == "AXHorizontalOrientation";
        // Content that fits has a limit of 0; the test avoids dividing by it and leaves the bar at
        // 0. At offset 150 of 300 the bar reads 0.5.
        const double position = horizontal ? (maxX > 0 ? scroll.offsetX / maxX : 0) : (maxY > 0 ? scroll.offsetY / maxY : 0);
        store(child, "AXValue", AXNumber{position});
    }
}

// Yields the element that typing goes to: the focused element of the frontmost application, if it
// is alive and editable. A focused element in a background application receives nothing.
std::optional<ElementIndex> DesktopBehaviour::focusedTextElement() const {
    if (!model_.frontmostPid) {
        return std::nullopt;
    }
    const auto* application = model_.application(*model_.frontmostPid);
    if (!application || !application->focusedElement || !model_.elementAlive(*application->focusedElement)) {
        return std::nullopt;
    }
    const auto index = *application->focusedElement;
    const auto value = peek(elementKey(index), "AXValue");
    // A missing value counts as empty text, so a fresh field can be typed into; a number or
    // boolean value rules the element out.
    const bool textValue = !value || std::holds_alternative<std::string>(*value);
    const bool editable = textInputRoles.count(model_.elements[index].role) > 0 ||
                          defaultSettable(elementKey(index), "AXValue");
    if (!textValue || !editable) {
        return std::nullopt;
    }
    return index;
}

// Decides by subrole, through peek, so the answer does not depend on whether clients are allowed
// to read that attribute.
bool DesktopBehaviour::isSecureTextElement(ElementIndex index) const {
    const auto subrole = peek(elementKey(index), "AXSubrole");
    return subrole && std::holds_alternative<std::string>(*subrole) &&
           std::get<std::string>(*subrole) == "AXSecureTextField";
}

// The common path for typing, pasting and cutting. Replaces the selected UTF-16 units and puts the
// caret behind the insertion: "hello" with location 1 and length 3 selected, replaced by "X",
// becomes "hXo" with the caret at 2.
void DesktopBehaviour::replaceSelectionWith(ElementIndex index, const std::u16string& inserted) {
    const auto current = peek(elementKey(index), "AXValue");
    const std::string text = current && std::holds_alternative<std::string>(*current) ? std::get<std::string>(*current) : "";
    std::u16string units = toUtf16(text);
    const auto length = static_cast<std::int64_t>(units.size());
    // Without a stored range the insertion goes to the end of the text.
    AXRange selection{length, 0};
    if (const auto stored = peek(elementKey(index), "AXSelectedTextRange")) {
        if (const auto* range = std::get_if<AXRange>(&*stored)) {
            selection = *range;
        }
    }
    // A stored range may no longer fit the text, for example after an effect set one directly, so
    // both ends are limited before they are used as positions. The end cannot fall before the
    // start, which makes a negative length an empty selection.
    const auto start = std::clamp<std::int64_t>(selection.location, 0, length);
    const auto end = std::clamp<std::int64_t>(start + selection.length, start, length);
    const auto* attribute = model_.elements[index].attribute("AXValue");
    const TextTransform transform = attribute ? attribute->transform : TextTransform::none;
    if (transform == TextTransform::reject) {
        return;
    }
    // Only the inserted piece is transformed, whereas write transforms the whole text. The detour
    // through UTF-8 is needed because transformed works on UTF-8 strings.
    const std::u16string insertion = toUtf16(transformed(fromUtf16(inserted), transform));
    units.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), insertion);
    // The size is taken after the transform, since a case change can lengthen the insertion.
    setText(index, fromUtf16(units), start + static_cast<std::int64_t>(insertion.size()));
}

// Takes text one UTF-16 unit at a time and joins surrogate pairs across calls. For U+1F600, 0xD83D
// is only remembered, and 0xDE00 then inserts both halves at once, so no half character reaches
// the field's UTF-8 value.
void DesktopBehaviour::typeUnit(char16_t unit) {
    const auto target = focusedTextElement();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (model_.pendingHighSurrogate && target) {
            // A second high surrogate means the first one lost its partner; the replacement
            // character stands in for it, and the new one waits in turn.
            replaceSelectionWith(*target, std::u16string(1, char16_t{0xFFFD}));
        }
        model_.pendingHighSurrogate = unit;
        return;
    }
    std::u16string inserted;
    if (model_.pendingHighSurrogate) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            inserted += *model_.pendingHighSurrogate;
        } else {
            inserted += char16_t{0xFFFD};
        }
        // The pending half is cleared even when nothing is focused, so it cannot attach itself to
        // a later character in another field.
        model_.pendingHighSurrogate.reset();
    }
    inserted += unit;
    if (target) {
        replaceSelectionWith(*target, inserted);
    }
}

// Inserts the first string entry that has data, going through the items in order; later entries
// are ignored. Without such an entry nothing changes.
void DesktopBehaviour::pasteInto(ElementIndex index) {
    for (const auto& item : model_.pasteboard) {
        for (const auto& entry : item.entries) {
            if (entry.type == pasteboardTypeString && entry.data) {
                // Recorded just before the text is used, so the model shows which application took
                // it; a paste that finds no text leaves no trace.
                model_.pasteboardReadBy = model_.frontmostPid;
                replaceSelectionWith(index, toUtf16(std::string(entry.data->begin(), entry.data->end())));
                return;
            }
        }
    }
}

// Handles a key press for the frontmost application. Its key bindings come first, then the command
// shortcuts, then editing keys, and last plain characters; the first stage that applies ends the
// handling.
void DesktopBehaviour::keyDown(std::uint16_t keyCode, std::uint64_t flags) {
    if (isModifierKeyCode(keyCode) || !model_.frontmostPid) {
        return;
    }
    auto* application = model_.application(*model_.frontmostPid);
    if (!application) {
        return;
    }
    // Keeps only the four modifiers that shortcuts use. Other bits in the flags would otherwise
    // make the exact comparison with a binding fail.
    const std::uint64_t modifiers =
        flags & (eventflags::command | eventflags::shift | eventflags::control | eventflags::option);
    for (const auto& binding : application->keyBindings) {
        const auto combination = parseKeyCombination(binding.keys);
        // Modifiers must match exactly, so a binding for command alone does not fire with command
        // and shift. A binding that cannot be parsed is skipped.
        if (combination && combination->keyCode == keyCode && combination->flags == modifiers) {
            std::optional<ElementIndex> actor = application->focusedElement;
            // With no focused element the focused window's root acts, so effects that leave out
            // the window id still find a window.
            if (!actor && application->focusedWindow) {
                actor = model_.windows[*application->focusedWindow].element;
            }
            runEffects(actor, binding.effects);
            // A bound key is used up here and neither edits nor types, even if a text field has
            // the focus.
            return;
        }
    }
    const auto target = focusedTextElement();
    if (!target) {
        return;
    }
    const auto key = elementKey(*target);
    const auto value = peek(key, "AXValue");
    const std::u16string units = toUtf16(value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "");
    const auto length = static_cast<std::int64_t>(units.size());
    AXRange selection{length, 0};
    if (const auto stored = peek(key, "AXSelectedTextRange")) {
        if (const auto* range = std::get_if<AXRange>(&*stored)) selection = *range;
    }
    // A command combination never reaches the typing code below, so an unknown shortcut leaves no
    // letter in the field.
    if (modifiers & eventflags::command) {
        if (keyCode == keyCodeA) {
            store(*target, "AXSelectedTextRange", AXRange{0, length});
        } else if (keyCode == keyCodeV) {
            pasteInto(*target);
        } else if (keyCode == keyCodeC || keyCode == keyCodeX) {
            // Password entries refuse to give their text away.
            if (isSecureTextElement(*target)) {
                return;
            }
            const auto start = std::clamp<std::int64_t>(selection.location, 0, length);
            const auto end = std::clamp<std::int64_t>(start + selection.length, start, length);
            const std::string copied = fromUtf16(units.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
            // Copying replaces the whole pasteboard and not just its text entry.
            model_.pasteboard = {PasteboardItem{{PasteboardEntry{pasteboardTypeString,
                                                                 std::vector<std::uint8_t>(copied.begin(), copied.end())}}}};
            if (keyCode == keyCodeX) {
                // The text has to be on the pasteboard before it is removed. The empty insertion
                // deletes the selection and leaves the caret at its start.
                replaceSelectionWith(*target, u"");
            }
        }
        return;
    }
    // Unbound control and option combinations are ignored, so they do not insert the plain
    // character of the key.
    if (modifiers & (eventflags::control | eventflags::option)) {
        return;
    }
    const auto start = std::clamp<std::int64_t>(selection.location, 0, length);
    const auto end = std::clamp<std::int64_t>(start + selection.length, start, length);
    auto moveCaret = [&](std::int64_t caret) {
        store(*target, "AXSelectedTextRange", AXRange{std::clamp<std::int64_t>(caret, 0, length), 0});
    };
    switch (keyCode) {
    case keyCodeBackspace:
    case keyCodeForwardDelete: {
        std::int64_t from = start;
        std::int64_t to = end;
        // A selection is deleted as it is, by either key. Only an empty one is widened to the
        // character next to the caret; at the edge of the text it stays empty and nothing is
        // removed.
        if (from == to) {
            if (keyCode == keyCodeBackspace && from > 0) {
                // Removes both halves of a surrogate pair. For "a" and an emoji with the caret at
                // 3, the unit at 2 is a low surrogate, so from becomes 1 and units 1 and 2 go
                // together.
                from -= (from >= 2 && units[from - 1] >= 0xDC00 && units[from - 1] <= 0xDFFF) ? 2 : 1;
            } else if (keyCode == keyCodeForwardDelete && to < length) {
                // The same rule looking forward; the bound on to + 1 makes sure the second half
                // exists before two units are taken.
                to += (to + 1 < length && units[to] >= 0xD800 && units[to] <= 0xDBFF) ? 2 : 1;
            }
        }
        std::u16string edited = units;
        edited.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        setText(*target, fromUtf16(edited), from);
        return;
    }
    case keyCodeLeftArrow:
        // With a selection the arrow keys only collapse it, left to its start and right to its
        // end. moveCaret limits the result, so pressing left at position 0 stays there.
        moveCaret(start == end ? start - 1 : start);
        return;
    case keyCodeRightArrow:
        moveCaret(start == end ? end + 1 : end);
        return;
    case keyCodeHome:
        moveCaret(0);
        return;
    case keyCodeEnd:
        moveCaret(length);
        return;
    case keyCodeReturn:
        // Only a text area takes a line break. In other fields Return does nothing here, and an
        // effect such as submitting has to come from a key binding.
        if (model_.elements[*target].role == "AXTextArea") {
            replaceSelectionWith(*target, u"\n");
        }
        return;
    default:
        break;
    }
    // Keys without a character, such as unhandled function keys, yield nothing and leave the text
    // alone.
    if (const auto typed = characterForKeyCode(keyCode, (modifiers & eventflags::shift) != 0)) {
        replaceSelectionWith(*target, std::u16string(1, *typed));
    }
}

// Brings the window under the point forward, then acts on the hit element. An empty spot of the
// desktop does nothing, and a window without an element only activates its application.
void DesktopBehaviour::click(Point point, int button, std::int64_t clickState) {
    const auto hit = elementAt(point);
    if (!hit) {
        return;
    }
    const int pid = hit->kind == Kind::application ? hit->pid : model_.elements[hit->index].pid;
    model_.bringApplicationForward(pid, false);
    if (hit->kind != Kind::element) {
        return;
    }
    const auto index = hit->index;
    const auto window = *model_.elements[index].window;
    // Happens before the button is examined, so a click that finds nothing to do still moves the
    // window and the focus.
    model_.raiseWindow(window);
    model_.focusWindow(window);
    const auto actions = actionsOf(index);
    // This button looks only for AXShowMenu. It neither focuses the element nor presses it.
    if (button == 1) {
        for (const auto& action : actions) {
            if (action.name == "AXShowMenu" && action.status == axstatus::success) {
                runEffects(index, action.effects);
                return;
            }
        }
        return;
    }
    // A focusable element takes the focus and the click ends there; the press actions further down
    // are for elements that cannot take it.
    if (model_.elements[index].focusable && !model_.elements[index].isWindowRoot) {
        model_.focusElement(index);
        if (clickState >= 2) {
            // A double or triple click selects the whole text.
            const auto value = peek(elementKey(index), "AXValue");
            if (value && std::holds_alternative<std::string>(*value)) {
                // The range is stored after the focus has moved, and typing then replaces the
                // whole text through replaceSelectionWith. The length counts UTF-16 units, like
                // the ranges used elsewhere.
                store(index, "AXSelectedTextRange",
                      AXRange{0, static_cast<std::int64_t>(utf16Length(std::get<std::string>(*value)))});
            }
        }
        return;
    }
    if (clickState > 1) {
        return;  // the first press of a multi-click already acted
    }
    for (const auto& press : pressActions) {
        for (const auto& action : actions) {
            // An action whose configured status is a failure is passed over, and the search goes
            // on to the next name; perform would return that status instead.
            if (action.name == press && action.status == axstatus::success) {
                if (action.effects.empty()) {
                    builtInAction(index, action.name);
                } else {
                    runEffects(index, action.effects);
                }
                return;
            }
        }
    }
}

} // namespace quillonix::platform::simulated
