#pragma once

#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What a simulated desktop starts from: plain values, produced by the desktop
// file loader or written directly by tests with the fluent helpers below.
// Elements, windows and applications refer to each other by id text; the ids
// are resolved when the desktop is built.
namespace quillonix::platform::simulated {

// An element named by id inside a described value.
struct ElementReference {
    std::string id;
    bool operator==(const ElementReference&) const = default;
};

// Like AttributeValue, with elements named by id.
using DescribedValue = std::variant<std::string, AXURL, AXNumber, bool, ElementReference,
                                    std::vector<ElementReference>, Point, Size, AXRange, AXOpaque>;

inline DescribedValue number(std::int64_t value) { return AXNumber{value}; }
inline DescribedValue realNumber(double value) { return AXNumber{value}; }
inline DescribedValue url(std::string absolute) { return AXURL{std::move(absolute)}; }
inline DescribedValue reference(std::string id) { return ElementReference{std::move(id)}; }
inline DescribedValue range(std::int64_t location, std::int64_t length) { return AXRange{location, length}; }

// How an element rewrites a value set on it (a field that upper-cases).
enum class TextTransform { none, uppercase, lowercase, trim, reject };

struct AttributeDescription {
    std::string name;
    // Absent: reads fail with status noValue (the attribute exists, unset).
    std::optional<DescribedValue> value;
    AXStatus readStatus = axstatus::success;  // non-zero: every read fails with it
    int failFirstReads = 0;                   // the first N reads fail with cannotComplete
    std::optional<bool> settable;  // absent: the role's default (text inputs: "AXValue", "AXSelectedTextRange")
    AXStatus settableStatus = axstatus::success;  // non-zero: the settable query fails
    AXStatus setStatus = axstatus::success;       // non-zero: every set fails with it
    TextTransform transform = TextTransform::none;
    bool operator==(const AttributeDescription&) const = default;
};

struct ActionDescription;

// What pressing (or any declared action) does. Element and window ids may be
// empty, meaning the acting element or its own window.
struct ToggleEffect {  // AXValue 0 <-> 1 (check boxes, switches)
    std::string element;
    bool operator==(const ToggleEffect&) const = default;
};
struct SetAttributeEffect {
    std::string element;
    std::string attribute;
    DescribedValue value;
    bool operator==(const SetAttributeEffect&) const = default;
};
struct OpenWindowEffect {  // opens a closed window, raises and focuses it
    std::string window;
    bool operator==(const OpenWindowEffect&) const = default;
};
struct CloseWindowEffect {  // its elements become invalid
    std::string window;
    bool operator==(const CloseWindowEffect&) const = default;
};
struct FocusEffect {  // keyboard focus moves to the element (and its window)
    std::string element;
    bool operator==(const FocusEffect&) const = default;
};
struct SetActionsEffect {  // the element now offers exactly these actions
    std::string element;
    std::vector<ActionDescription> actions;
    bool operator==(const SetActionsEffect&) const;
};
struct ActivateEffect {  // another application comes to the front
    int pid = 0;
    bool operator==(const ActivateEffect&) const = default;
};
using Effect = std::variant<ToggleEffect, SetAttributeEffect, OpenWindowEffect, CloseWindowEffect, FocusEffect,
                            SetActionsEffect, ActivateEffect>;

struct ActionDescription {
    std::string name;
    AXStatus status = axstatus::success;  // non-zero: performing fails, nothing happens
    std::vector<Effect> effects;
    bool operator==(const ActionDescription&) const = default;
};

inline bool SetActionsEffect::operator==(const SetActionsEffect& other) const {
    return element == other.element && actions == other.actions;
}

// A scroll area: wheel events and page actions move its content; children
// frames shift with the offset and a child scroll bar shows the position.
struct ScrollDescription {
    double contentHeight = 0;  // points; the scrollable range is contentHeight - frame height
    double contentWidth = 0;
    double offsetX = 0;
    double offsetY = 0;
    bool operator==(const ScrollDescription&) const = default;
};

struct ElementDescription {
    std::string id;         // optional; needed only to refer to the element
    std::string referenceTo;  // when set, this child is the element with that id (cycles allowed)
    std::string role;       // "AXRole"; empty reads as absent
    std::vector<AttributeDescription> attributes;  // in advertised order
    std::optional<Rect> frame;                     // relative to the window's top-left corner
    std::vector<ActionDescription> actions;        // in platform order
    AXStatus actionNamesStatus = axstatus::success;
    std::optional<std::vector<std::string>> advertisedNames;  // absent: every attribute it has
    AXStatus attributeNamesStatus = axstatus::success;
    std::optional<std::size_t> hash;  // chosen hash value (collisions on purpose)
    std::optional<bool> focusable;    // absent: text inputs and windows are
    std::optional<ScrollDescription> scroll;
    std::vector<ElementDescription> children;

    bool operator==(const ElementDescription&) const = default;

    // Fluent helpers for tests.
    ElementDescription& named(std::string elementId) { id = std::move(elementId); return *this; }
    ElementDescription& attribute(std::string name, DescribedValue value);
    ElementDescription& failingAttribute(std::string name, AXStatus status);
    ElementDescription& title(std::string text) { return attribute("AXTitle", std::move(text)); }
    ElementDescription& description(std::string text) { return attribute("AXDescription", std::move(text)); }
    ElementDescription& value(DescribedValue v) { return attribute("AXValue", std::move(v)); }
    ElementDescription& at(double x, double y, double width, double height) {
        frame = makeRect(x, y, width, height);
        return *this;
    }
    ElementDescription& settable(const std::string& name, bool isSettable = true);
    ElementDescription& transform(const std::string& name, TextTransform how);
    ElementDescription& action(std::string name, std::vector<Effect> effects = {}, AXStatus status = axstatus::success);
    ElementDescription& child(ElementDescription element) {
        children.push_back(std::move(element));
        return *this;
    }
    ElementDescription& childReference(std::string elementId);
    // The attribute's description, created empty when missing.
    AttributeDescription& attributeDescription(const std::string& name);
};

inline ElementDescription element(std::string role) {
    ElementDescription described;
    described.role = std::move(role);
    return described;
}

// What the capture engine and the window-list image do for one window.
struct CaptureDescription {
    bool listed = true;           // offered as shareable content
    int delayMilliseconds = 0;    // real time before the engine completes
    bool neverCompletes = false;  // the engine never calls back
    std::optional<std::string> error;  // the engine completes with this error
    bool imageAvailable = true;   // the window-list image function answers
    bool operator==(const CaptureDescription&) const = default;
};

enum class ContentPattern { document, flat, noise };

// Generated pixels of a window: screenshot-like, deterministic per seed.
struct ContentDescription {
    ContentPattern pattern = ContentPattern::document;
    std::uint32_t seed = 0;  // 0: the window number
    std::optional<int> pixelWidth;   // absent: bounds width x backing scale
    std::optional<int> pixelHeight;
    bool operator==(const ContentDescription&) const = default;
};

struct WindowDescription {
    std::string id;
    std::uint32_t number = 0;  // the window server's window number
    std::optional<std::string> title;  // kCGWindowName; also the default "AXTitle"
    Rect bounds;
    std::int64_t layer = 0;
    double alpha = 1.0;                  // kCGWindowAlpha
    std::int64_t sharingState = 1;       // kCGWindowSharingState (0 none, 1 read-only)
    bool onScreen = true;                // kCGWindowIsOnscreen
    bool minimized = false;
    bool open = true;
    bool desktopElement = false;         // dropped by the exclude-desktop option
    // Its window-server record holds every key above; these replace or add
    // keys (any JSON value) and remove keys, to make malformed records.
    nlohmann::json recordOverrides = nlohmann::json::object();
    std::vector<std::string> omittedKeys;
    bool hasAccessibilityElement = true;
    bool exposesWindowNumber = true;     // "AXWindowNumber"
    ElementDescription element;          // its accessibility element (role "AXWindow")
    ContentDescription content;
    CaptureDescription capture;

    bool operator==(const WindowDescription&) const = default;
};

struct KeyBindingDescription {
    std::string keys;  // "cmd+shift+n"; modifiers then one key name
    std::vector<Effect> effects;
    bool operator==(const KeyBindingDescription&) const = default;
};

struct ApplicationDescription {
    std::string name;
    std::optional<std::string> bundleId;
    int pid = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool terminated = false;
    bool hidden = false;
    bool alive = true;  // the liveness probe
    std::vector<WindowDescription> windows;  // front to back within the application
    std::string focusedWindow;   // window id; empty: the first open window
    std::string focusedElement;  // element id; empty: none
    std::vector<AttributeDescription> attributes;  // replace the application element's own
    std::optional<std::size_t> hash;
    std::vector<KeyBindingDescription> keyBindings;
    // Web areas show no children until "AXManualAccessibility" or
    // "AXEnhancedUserInterface" is set to true on the application element.
    bool requiresManualAccessibility = false;
    bool operator==(const ApplicationDescription&) const = default;
};

// Permission probes: granted, denied, or granted from the (N+1)th probe on.
struct PermissionDescription {
    enum class Kind { granted, denied, grantedAfterProbes };
    Kind kind = Kind::granted;
    int probes = 0;
    bool operator==(const PermissionDescription&) const = default;
};

struct ScreenDescription {
    Rect frame;         // global top-left coordinates
    Rect visibleFrame;  // global top-left coordinates
    double backingScale = 2.0;
    std::optional<std::uint32_t> displayNumber;
    bool operator==(const ScreenDescription&) const = default;
};

struct SystemWideDescription {
    bool answersFocusedWindow = false;  // "AXFocusedWindow" of the system-wide element
    AXStatus focusedApplicationStatus = axstatus::success;
    AXStatus elementAtPositionStatus = axstatus::success;
    bool operator==(const SystemWideDescription&) const = default;
};

// Event creations that fail: every one of a kind, or the Nth (1-based).
struct EventFailureDescription {
    bool source = false;
    bool allMouse = false;
    bool allKeyboard = false;
    bool allScroll = false;
    std::vector<int> mouseAt;
    std::vector<int> keyboardAt;
    std::vector<int> scrollAt;
    bool operator==(const EventFailureDescription&) const = default;
};

enum class ClockKind { simulated, real };

struct DesktopDescription {
    std::string name = "desktop";
    ClockKind clock = ClockKind::simulated;
    std::vector<ScreenDescription> screens;  // the first is the primary screen
    std::optional<std::size_t> mainScreen = 0;
    PermissionDescription accessibility;
    PermissionDescription screenCapture;
    std::vector<ApplicationDescription> applications;  // the platform's order
    std::optional<int> frontmostPid;
    std::vector<std::string> windowOrder;  // window ids, front to back; the rest follow
    std::vector<nlohmann::json> extraWindowRecords;  // records of no described window, listed last
    std::optional<nlohmann::json> windowListOverride;  // the whole window-list answer, verbatim
    bool windowListAvailable = true;
    std::optional<std::string> shareableContentError;
    std::vector<PasteboardItem> pasteboard;
    SystemWideDescription systemWide;
    EventFailureDescription eventFailures;
    bool openURLSucceeds = true;

    bool operator==(const DesktopDescription&) const = default;
};

} // namespace quillonix::platform::simulated
