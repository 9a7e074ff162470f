#pragma once

// The live state of a simulated desktop. Internal to the simulated desktop's
// sources; everything here is guarded by the desktop's lock.

#include "platform/simulated/SimulatedDesktop.h"

#include "platform/PixelImage.h"

#include <cstddef>
#include <memory>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quillonix::platform::simulated {

using ElementIndex = std::uint32_t;

// Which element a handle denotes.
struct HandleKey {
    enum class Kind { systemWide, application, element };
    Kind kind = Kind::element;
    int pid = 0;              // application
    ElementIndex index = 0;   // element
    bool operator==(const HandleKey&) const = default;
    auto tie() const { return std::tie(kind, pid, index); }
    bool operator<(const HandleKey& other) const { return tie() < other.tie(); }
};

// The backend behind every AXElement the simulated desktop hands out.
class SimulatedElementHandle final : public AXBackendElement {
public:
    SimulatedElementHandle(const void* desktop, HandleKey key, std::size_t hash)
        : desktop_(desktop), key_(key), hash_(hash) {}
    bool isEqual(const AXBackendElement& other) const override {
        const auto* simulated = dynamic_cast<const SimulatedElementHandle*>(&other);
        return simulated && simulated->desktop_ == desktop_ && simulated->key_ == key_;
    }
    std::size_t hash() const override { return hash_; }
    const void* desktop() const { return desktop_; }
    const HandleKey& key() const { return key_; }

private:
    const void* desktop_;
    HandleKey key_;
    std::size_t hash_;
};

// An attribute value as stored: elements by handle key.
using StoredValue = std::variant<std::string, AXURL, AXNumber, bool, HandleKey, std::vector<HandleKey>, Point, Size,
                                 AXRange, AXOpaque>;

struct LiveAttribute {
    std::string name;
    std::optional<StoredValue> value;
    AXStatus readStatus = axstatus::success;
    int failReadsRemaining = 0;
    std::optional<bool> settable;
    AXStatus settableStatus = axstatus::success;
    AXStatus setStatus = axstatus::success;
    TextTransform transform = TextTransform::none;
};

struct LiveElement {
    std::string id;
    int pid = 0;
    std::optional<std::size_t> window;  // the window it lives in
    bool isWindowRoot = false;
    std::optional<ElementIndex> parent;  // structural parent; none for a window's element
    std::vector<ElementIndex> children;  // structural children and references, in order
    std::string role;
    std::vector<LiveAttribute> attributes;
    std::optional<Rect> frame;  // relative to the window's top-left, before scrolling
    std::vector<ActionDescription> actions;
    AXStatus actionNamesStatus = axstatus::success;
    std::optional<std::vector<std::string>> advertisedNames;
    AXStatus attributeNamesStatus = axstatus::success;
    std::size_t hash = 0;
    bool focusable = false;
    std::optional<ScrollDescription> scroll;

    LiveAttribute* attribute(const std::string& name);
    const LiveAttribute* attribute(const std::string& name) const;
};

struct LiveWindow {
    WindowDescription description;  // its element description is dropped after building
    std::size_t application = 0;
    std::optional<ElementIndex> element;
    bool open = true;
    bool minimized = false;
    bool main = false;
    Rect bounds;
    // The last pixels generated for it: captures of an unchanged window
    // cost a copy, not a redraw.
    std::shared_ptr<const PixelImage> pixels;
};

struct LiveApplication {
    std::string name;
    std::optional<std::string> bundleId;
    int pid = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool terminated = false;
    bool hidden = false;
    bool alive = true;
    std::vector<std::size_t> windows;  // in description order
    std::optional<std::size_t> focusedWindow;
    std::optional<ElementIndex> focusedElement;
    std::vector<LiveAttribute> attributes;  // overrides of the application element
    std::map<std::string, bool> storedFlags;  // "AXManualAccessibility", "AXEnhancedUserInterface"
    std::size_t hash = 0;
    std::vector<KeyBindingDescription> keyBindings;
    bool requiresManualAccessibility = false;

    LiveAttribute* attribute(const std::string& name);
    const LiveAttribute* attribute(const std::string& name) const;
    // Whether its full accessibility tree is switched on.
    bool manualAccessibilityOn() const;
};

struct PermissionState {
    PermissionDescription description;
    int probes = 0;
    // Whether the permission holds as of the probes made so far.
    bool granted() const {
        switch (description.kind) {
        case PermissionDescription::Kind::granted:
            return true;
        case PermissionDescription::Kind::denied:
            return false;
        case PermissionDescription::Kind::grantedAfterProbes:
            return probes > description.probes;
        }
        return false;
    }
};

struct SimulatedDesktop::Model {
    std::vector<ScreenDescription> screens;
    std::optional<std::size_t> mainScreen;
    PermissionState accessibility;
    PermissionState screenCapture;
    int screenCaptureRequests = 0;
    std::vector<LiveApplication> applications;
    std::vector<LiveWindow> windows;
    std::vector<LiveElement> elements;
    std::unordered_map<std::string, ElementIndex> elementsById;
    std::unordered_map<std::string, std::size_t> windowsById;
    std::vector<std::size_t> zOrder;  // window indexes, front to back
    std::optional<int> frontmostPid;
    std::vector<nlohmann::json> extraWindowRecords;
    std::optional<nlohmann::json> windowListOverride;
    bool windowListAvailable = true;
    std::optional<std::string> shareableContentError;
    std::vector<PasteboardItem> pasteboard;
    // The application that pasted the pasteboard's text since it last changed.
    std::optional<int> pasteboardReadBy;
    SystemWideDescription systemWide;
    EventFailureDescription eventFailures;
    bool openURLSucceeds = true;

    // Records.
    std::map<std::tuple<HandleKey, AXCall, std::string>, std::size_t> callCounts;
    std::vector<EventLogEntry> eventLog;
    int mouseCreations = 0;
    int keyboardCreations = 0;
    int scrollCreations = 0;
    std::vector<std::vector<std::string>> processRuns;
    std::vector<std::string> openedURLs;
    std::vector<std::pair<std::uint32_t, CaptureConfiguration>> captureRequests;

    // Input state.
    std::optional<char16_t> pendingHighSurrogate;
    std::optional<HandleKey> mouseDownTarget;
    Point pointer;

    // Lookups.
    LiveApplication* application(int pid);
    const LiveApplication* application(int pid) const;
    std::optional<std::size_t> applicationIndex(int pid) const;
    std::optional<std::size_t> windowByNumber(std::uint32_t number) const;
    bool elementAlive(ElementIndex index) const;
    // Whether a window shows on screen (open, not minimised, owner visible).
    bool windowVisible(std::size_t window) const;
    // The element's frame in global screen points, with scrolling applied.
    std::optional<Rect> absoluteFrame(ElementIndex index) const;
    std::optional<ElementIndex> resolveElementId(const std::string& id) const;

    // Focus and ordering.
    void raiseWindow(std::size_t window);
    void bringApplicationForward(int pid, bool allWindows);
    void focusWindow(std::size_t window);
    void focusElement(ElementIndex index);
    void openWindow(std::size_t window);
    void closeWindow(std::size_t window);
};

// A described value with its element ids resolved, or the problem.
std::variant<StoredValue, std::string> storedValue(const SimulatedDesktop::Model& model, const DescribedValue& value);

} // namespace quillonix::platform::simulated
