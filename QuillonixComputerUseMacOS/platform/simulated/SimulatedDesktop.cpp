/*
 * Turns the description of a simulated desktop into live state and carries out lookups, focus
 * changes and window ordering on it. Creation hands the description to a builder, which first
 * registers applications, windows and elements, then resolves links between elements, and last
 * settles focus and stacking order. The first problem comes back as one line of text, which the
 * throwing factory turns into an exception. Applications, windows and elements refer to each other
 * by position in the model's vectors, so a closed window keeps its entry and only its state
 * changes.
 */
#include "platform/simulated/SimulatedDesktop.h"

#include "platform/PosixProcesses.h"
#include "platform/simulated/DesktopModel.h"
#include "platform/simulated/TextEditing.h"

#include <algorithm>
#include <stdexcept>

namespace quillonix::platform::simulated {
namespace {

// These roles decide two defaults: the element can take focus, and it gets a text selection when
// none is described.
const std::set<std::string> textInputRoles = {"AXTextField", "AXTextArea", "AXSearchField", "AXComboBox"};

// Adding one keeps index 0 from hashing to zero. The multiplication is done before the shift,
// because >> binds more loosely than *.
std::size_t defaultElementHash(ElementIndex index) {
    // Spread like a pointer hash would; collisions only when a test asks.
    return (static_cast<std::size_t>(index) + 1) * 0x9E3779B97F4A7C15ULL >> 7;
}

std::size_t defaultApplicationHash(int pid) { return static_cast<std::size_t>(pid) * 0x100000001B3ULL + 0xA5; }

// Builds the live model from a description, collecting the first problem.
class ModelBuilder {
public:
    explicit ModelBuilder(SimulatedDesktop::Model& model) : model_(model) {}

    // The order of the passes matters: child references may point forward to elements of later
    // windows or applications, so they are resolved only once all elements are registered. The
    // description is modified on the way and must stay in place until this returns, since
    // pendingElements_ points into it.
    std::optional<std::string> build(DesktopDescription& description) {
        model_.screens = description.screens;
        model_.mainScreen = description.mainScreen;
        model_.accessibility.description = description.accessibility;
        model_.screenCapture.description = description.screenCapture;
        model_.extraWindowRecords = description.extraWindowRecords;
        model_.windowListOverride = description.windowListOverride;
        model_.windowListAvailable = description.windowListAvailable;
        model_.shareableContentError = description.shareableContentError;
        model_.pasteboard = description.pasteboard;
        model_.systemWide = description.systemWide;
        model_.eventFailures = description.eventFailures;
        model_.openURLSucceeds = description.openURLSucceeds;

        std::set<int> pids;
        for (auto& application : description.applications) {
            // The pid is the key for finding an application, and the lookup returns the first
            // match, so a duplicate could never be reached.
            if (!pids.insert(application.pid).second) {
                return "application pid " + std::to_string(application.pid) + " is given twice";
            }
            addApplication(application);
            if (problem_) {
                return problem_;
            }
        }
        for (const auto& [index, described] : pendingElements_) {
            resolveElement(index, *described);
            if (problem_) {
                return problem_;
            }
        }
        // Each description added exactly one live application in the same order, so one index
        // serves both lists.
        for (std::size_t a = 0; a < description.applications.size(); ++a) {
            resolveFocus(model_.applications[a], description.applications[a]);
            if (problem_) {
                return problem_;
            }
        }
        if (description.frontmostPid) {
            // A declared frontmost application only has to be described; the conditions of the
            // automatic choice below are not applied to it.
            if (!model_.application(*description.frontmostPid)) {
                return "frontmost pid " + std::to_string(*description.frontmostPid) + " is no described application";
            }
            model_.frontmostPid = description.frontmostPid;
        } else {
            // Without a declaration the first regular application that is neither terminated nor
            // hidden is frontmost. If there is none, frontmostPid stays empty.
            for (const auto& application : model_.applications) {
                if (application.activationPolicy == ActivationPolicy::regular && !application.terminated &&
                    !application.hidden) {
                    model_.frontmostPid = application.pid;
                    break;
                }
            }
        }
        orderWindows(description.windowOrder);
        return problem_;
    }

private:
    // Helpers in this class report failure through problem_ rather than a return value, so callers
    // check it after each step and stop at the first one.
    void addApplication(ApplicationDescription& described) {
        LiveApplication application;
        application.name = described.name;
        application.bundleId = described.bundleId;
        application.pid = described.pid;
        application.activationPolicy = described.activationPolicy;
        application.terminated = described.terminated;
        application.hidden = described.hidden;
        application.alive = described.alive;
        application.hash = described.hash.value_or(defaultApplicationHash(described.pid));
        application.keyBindings = described.keyBindings;
        application.requiresManualAccessibility = described.requiresManualAccessibility;
        const std::size_t applicationIndex = model_.applications.size();
        for (const auto& attribute : described.attributes) {
            auto live = liveAttribute(attribute, applicationIndex);
            if (problem_) {
                return;
            }
            application.attributes.push_back(std::move(live));
        }
        // The application must be in the model before its windows are added, because addWindow
        // appends to its window list and reads its pid by index.
        model_.applications.push_back(std::move(application));
        for (auto& window : described.windows) {
            addWindow(window, applicationIndex);
            if (problem_) {
                return;
            }
        }
    }

    void addWindow(WindowDescription& described, std::size_t applicationIndex) {
        const std::size_t windowIndex = model_.windows.size();
        // Windows without an id are allowed in any number; they just cannot be named by
        // windowOrder or a focus setting.
        if (!described.id.empty()) {
            if (!model_.windowsById.emplace(described.id, windowIndex).second) {
                problem_ = "window id '" + described.id + "' is given twice";
                return;
            }
        }
        LiveWindow window;
        window.description = described;
        // Only the stored copy loses its element tree. The original stays whole, as it is read
        // below and again when elements are resolved.
        window.description.element = ElementDescription{};
        window.application = applicationIndex;
        window.open = described.open;
        window.minimized = described.minimized;
        window.bounds = described.bounds;
        model_.windows.push_back(std::move(window));
        model_.applications[applicationIndex].windows.push_back(windowIndex);
        if (described.hasAccessibilityElement) {
            // The root element inherits the window's id, so one name finds the window in
            // windowsById and its element in elementsById. An element elsewhere with that same id
            // is then reported as a duplicate.
            if (described.element.id.empty()) {
                described.element.id = described.id;
            }
            if (described.element.role.empty()) {
                described.element.role = "AXWindow";
            }
            // The window title becomes the element's AXTitle only when the description has no such
            // attribute, so an explicit one wins, even if it carries an error status or no value.
            if (described.title &&
                std::none_of(described.element.attributes.begin(), described.element.attributes.end(),
                             [](const AttributeDescription& a) { return a.name == "AXTitle"; })) {
                AttributeDescription title;
                title.name = "AXTitle";
                title.value = *described.title;
                described.element.attributes.insert(described.element.attributes.begin(), std::move(title));
            }
            const auto root = addElement(described.element, model_.applications[applicationIndex].pid, windowIndex,
                                         std::nullopt);
            // No root means that an id clash has already been recorded in problem_.
            if (root) {
                model_.elements[*root].isWindowRoot = true;
                // This overrides whatever addElement chose: a window's element can be focused
                // whatever its role or description says.
                model_.elements[*root].focusable = true;
                model_.windows[windowIndex].element = root;
            }
        }
    }

    // Registers an element and its subtree depth first and returns its index, or nothing after a
    // duplicate id. A parent is stored before its children, so its index is lower than theirs.
    // Children and attributes are not filled in yet; that is left to resolveElement.
    std::optional<ElementIndex> addElement(const ElementDescription& described, int pid, std::size_t window,
                                           std::optional<ElementIndex> parent) {
        const auto index = static_cast<ElementIndex>(model_.elements.size());
        if (!described.id.empty() && !model_.elementsById.emplace(described.id, index).second) {
            problem_ = "element id '" + described.id + "' is given twice";
            return std::nullopt;
        }
        LiveElement live;
        live.id = described.id;
        live.pid = pid;
        live.window = window;
        live.parent = parent;
        live.role = described.role;
        live.frame = described.frame;
        live.actions = described.actions;
        live.actionNamesStatus = described.actionNamesStatus;
        live.advertisedNames = described.advertisedNames;
        live.attributeNamesStatus = described.attributeNamesStatus;
        live.hash = described.hash.value_or(defaultElementHash(index));
        live.focusable = described.focusable.value_or(textInputRoles.count(described.role) > 0);
        live.scroll = described.scroll;
        model_.elements.push_back(std::move(live));
        pendingElements_.emplace_back(index, &described);
        // Grows in step with model_.elements, so both can be read with the same index.
        structuralChildren_.emplace_back();
        for (const auto& child : described.children) {
            if (!child.referenceTo.empty()) {
                continue;  // resolved once every element exists
            }
            const auto childIndex = addElement(child, pid, window, index);
            if (!childIndex) {
                return std::nullopt;
            }
            // The list is looked up afresh for each child, because the recursive call may have
            // reallocated the outer vector.
            structuralChildren_[index].push_back(*childIndex);
        }
        return index;
    }

    // Merges nested children and references back into described order. For children A, reference
    // to X, B, the structural list holds A and B, and the result is A, X, B. The same test on
    // referenceTo decides what addElement registered and what is consumed here, so the two must
    // stay in agreement.
    void resolveElement(ElementIndex index, const ElementDescription& described) {
        std::vector<ElementIndex> children;
        const auto& structural = structuralChildren_[index];
        std::size_t next = 0;
        for (const auto& child : described.children) {
            if (child.referenceTo.empty()) {
                children.push_back(structural.at(next++));
                continue;
            }
            const auto target = model_.resolveElementId(child.referenceTo);
            if (!target) {
                problem_ = "element id '" + child.referenceTo + "' (a child reference) is not described";
                return;
            }
            // A referenced element gains another place in a child list, but its own parent stays
            // the structural one, which absoluteFrame follows.
            children.push_back(*target);
        }
        auto& element = model_.elements[index];
        element.children = std::move(children);
        for (const auto& attribute : described.attributes) {
            auto live = liveAttribute(attribute, std::nullopt);
            if (problem_) {
                return;
            }
            element.attributes.push_back(std::move(live));
        }
        // A text input without a declared selection has its caret at the end.
        if (textInputRoles.count(element.role) && !element.attribute("AXSelectedTextRange")) {
            // A missing or non-text AXValue leaves the caret at 0. The pointer leads into the
            // attribute vector, so it must not be used after the push_back below, which may
            // reallocate.
            const auto* value = element.attribute("AXValue");
            std::int64_t length = 0;
            if (value && value->value) {
                if (const auto* text = std::get_if<std::string>(&*value->value)) {
                    length = static_cast<std::int64_t>(utf16Length(*text));
                }
            }
            LiveAttribute selection;
            selection.name = "AXSelectedTextRange";
            selection.value = AXRange{length, 0};
            element.attributes.push_back(std::move(selection));
        }
    }

    // Copies the described statuses and resolves the value. An attribute may have no value at all.
    // When resolving fails, the result is incomplete and problem_ is set, so the caller has to
    // check that before storing it.
    LiveAttribute liveAttribute(const AttributeDescription& described, std::optional<std::size_t>) {
        LiveAttribute live;
        live.name = described.name;
        live.readStatus = described.readStatus;
        live.failReadsRemaining = described.failFirstReads;
        live.settable = described.settable;
        live.settableStatus = described.settableStatus;
        live.setStatus = described.setStatus;
        live.transform = described.transform;
        if (described.value) {
            auto stored = storedValue(model_, *described.value);
            if (auto* problem = std::get_if<std::string>(&stored)) {
                problem_ = "attribute " + described.name + ": " + *problem;
                return live;
            }
            live.value = std::get<StoredValue>(stored);
        }
        return live;
    }

    // Settles the focused window and element of one application. The window is the named one or
    // else the first in description order that is open and not minimised; a named element then has
    // the last word.
    void resolveFocus(LiveApplication& application, const ApplicationDescription& described) {
        if (!described.focusedWindow.empty()) {
            const auto found = model_.windowsById.find(described.focusedWindow);
            // The application's index is computed from its address, so the argument must be the
            // entry inside model_.applications and not a copy.
            if (found == model_.windowsById.end() || model_.windows[found->second].application !=
                                                         static_cast<std::size_t>(&application - model_.applications.data())) {
                problem_ = "focused window '" + described.focusedWindow + "' is no window of " + described.name;
                return;
            }
            application.focusedWindow = found->second;
        } else {
            for (auto window : application.windows) {
                if (model_.windows[window].open && !model_.windows[window].minimized) {
                    application.focusedWindow = window;
                    break;
                }
            }
        }
        if (!described.focusedElement.empty()) {
            const auto element = model_.resolveElementId(described.focusedElement);
            // The element must belong to this application; matching the id alone would let focus
            // land in another process.
            if (!element || model_.elements[*element].pid != application.pid) {
                problem_ = "focused element '" + described.focusedElement + "' is no element of " + described.name;
                return;
            }
            application.focusedElement = *element;
            // The focused element's window replaces the window chosen above, keeping the two
            // consistent.
            if (const auto window = model_.elements[*element].window) {
                application.focusedWindow = *window;
            }
        }
        if (application.focusedWindow) {
            model_.windows[*application.focusedWindow].main = true;
        }
    }

    // Fills zOrder with every window exactly once: first the named ones, then those of the
    // frontmost application, then the rest in description order. If P owns windows 0 and 1, Q owns
    // 2 and 3, Q is frontmost and the order names only 1, the result is 1, 2, 3, 0.
    void orderWindows(const std::vector<std::string>& order) {
        std::vector<bool> placed(model_.windows.size(), false);
        for (const auto& id : order) {
            const auto found = model_.windowsById.find(id);
            if (found == model_.windowsById.end()) {
                problem_ = "window id '" + id + "' in windowOrder is not described";
                return;
            }
            // A window named twice keeps its first position.
            if (!placed[found->second]) {
                model_.zOrder.push_back(found->second);
                placed[found->second] = true;
            }
        }
        auto placeApplication = [&](const LiveApplication& application) {
            for (auto window : application.windows) {
                if (!placed[window]) {
                    model_.zOrder.push_back(window);
                    placed[window] = true;
                }
            }
        };
        if (model_.frontmostPid) {
            // The lookup cannot come back null, because build sets frontmostPid only to the pid of
            // an application in the model.
            placeApplication(*model_.application(*model_.frontmostPid));
        }
        for (const auto& application : model_.applications) {
            placeApplication(application);
        }
    }

    SimulatedDesktop::Model& model_;
    // The pointers refer to the caller's description, so they are valid only while build runs.
    std::vector<std::pair<ElementIndex, const ElementDescription*>> pendingElements_;
    std::vector<std::vector<ElementIndex>> structuralChildren_;  // by element index
    std::optional<std::string> problem_;
};

} // namespace

// Turns element references into handle keys and passes other kinds of value through unchanged. One
// reference that cannot be resolved fails a whole list.
std::variant<StoredValue, std::string> storedValue(const SimulatedDesktop::Model& model, const DescribedValue& value) {
    auto key = [&](const ElementReference& reference) -> std::optional<HandleKey> {
        // "app:42" denotes the application element of pid 42; the pid is not looked up here. This
        // prefix and "systemWide" are tested before element ids, so they take precedence over an
        // element of the same name.
        if (reference.id.rfind("app:", 0) == 0) {
            try {
                return HandleKey{HandleKey::Kind::application, std::stoi(reference.id.substr(4)), 0};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        if (reference.id == "systemWide") {
            return HandleKey{HandleKey::Kind::systemWide, 0, 0};
        }
        if (const auto index = model.resolveElementId(reference.id)) {
            return HandleKey{HandleKey::Kind::element, 0, *index};
        }
        return std::nullopt;
    };
    return std::visit(
        [&](const auto& alternative) -> std::variant<StoredValue, std::string> {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, ElementReference>) {
                if (auto found = key(alternative)) {
                    return StoredValue{*found};
                }
                return "element id '" + alternative.id + "' is not described";
            } else if constexpr (std::is_same_v<T, std::vector<ElementReference>>) {
                std::vector<HandleKey> keys;
                for (const auto& reference : alternative) {
                    auto found = key(reference);
                    if (!found) {
                        return "element id '" + reference.id + "' is not described";
                    }
                    keys.push_back(*found);
                }
                return StoredValue{keys};
            } else {
                return StoredValue{alternative};
            }
        },
        value);
}

// A linear search that returns the first match, or null. The pointer leads into the attributes
// vector and is invalidated when that vector reallocates.
LiveAttribute* LiveElement::attribute(const std::string& name) {
    for (auto& attribute : attributes) {
        if (attribute.name == name) {
            return &attribute;
        }
    }
    return nullptr;
}

const LiveAttribute* LiveElement::attribute(const std::string& name) const {
    // Dropping const is sound because the other overload only searches and changes nothing.
    return const_cast<LiveElement*>(this)->attribute(name);
}

const LiveAttribute* LiveApplication::attribute(const std::string& name) const {
    return const_cast<LiveApplication*>(this)->attribute(name);
}

LiveAttribute* LiveApplication::attribute(const std::string& name) {
    for (auto& attribute : attributes) {
        if (attribute.name == name) {
            return &attribute;
        }
    }
    return nullptr;
}

// Either flag is enough; a flag stored as false counts the same as one that was never set.
bool LiveApplication::manualAccessibilityOn() const {
    for (const char* name : {"AXManualAccessibility", "AXEnhancedUserInterface"}) {
        if (const auto flag = storedFlags.find(name); flag != storedFlags.end() && flag->second) {
            return true;
        }
    }
    return false;
}

LiveApplication* SimulatedDesktop::Model::application(int pid) {
    const auto index = applicationIndex(pid);
    return index ? &applications[*index] : nullptr;
}

const LiveApplication* SimulatedDesktop::Model::application(int pid) const {
    const auto index = applicationIndex(pid);
    return index ? &applications[*index] : nullptr;
}

std::optional<std::size_t> SimulatedDesktop::Model::applicationIndex(int pid) const {
    for (std::size_t i = 0; i < applications.size(); ++i) {
        if (applications[i].pid == pid) {
            return i;
        }
    }
    return std::nullopt;
}

// Closed and minimised windows are found as well, so callers that need a window on screen must
// also ask windowVisible.
std::optional<std::size_t> SimulatedDesktop::Model::windowByNumber(std::uint32_t number) const {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].description.number == number) {
            return i;
        }
    }
    return std::nullopt;
}

// An element dies with its window's closing or its application's termination. Minimising or hiding
// leaves it alive, although windowVisible is then false. An element without a window counts as
// alive.
bool SimulatedDesktop::Model::elementAlive(ElementIndex index) const {
    if (index >= elements.size()) {
        return false;
    }
    const auto& element = elements[index];
    if (!element.window) {
        return true;
    }
    const auto& window = windows[*element.window];
    return window.open && !applications[window.application].terminated;
}

bool SimulatedDesktop::Model::windowVisible(std::size_t window) const {
    const auto& live = windows[window];
    const auto& owner = applications[live.application];
    return live.open && !live.minimized && !owner.hidden && !owner.terminated;
}

// The element must live in a window, since its window index is read without a check. With a window
// at (100, 50), an element frame at (10, 200) and a scroll area above it offset by 30 vertically,
// the result starts at (110, 220).
std::optional<Rect> SimulatedDesktop::Model::absoluteFrame(ElementIndex index) const {
    const auto& element = elements[index];
    const auto& window = windows[*element.window];
    // A window's element reports the current window bounds, so it follows the window when it
    // moves; its own described frame is ignored.
    if (element.isWindowRoot) {
        return window.bounds;
    }
    if (!element.frame) {
        return std::nullopt;
    }
    Rect frame = *element.frame;
    frame.origin.x += window.bounds.origin.x;
    frame.origin.y += window.bounds.origin.y;
    // Content of scroll areas moves with their offset; their scroll bars
    // stay put.
    std::set<ElementIndex> seen;
    // Holds the child through which the climb reached the current ancestor. If that child is a
    // scroll bar, this ancestor's offset is skipped for the bar and what lies inside it, while
    // offsets of scroll areas further out still apply.
    ElementIndex onPath = index;
    // The climb starts at the parent, so a scroll area is not moved by its own offset. The seen
    // set ends the loop should parent links ever form a cycle.
    for (auto ancestor = element.parent; ancestor && seen.insert(*ancestor).second; ancestor = elements[*ancestor].parent) {
        if (const auto& scroll = elements[*ancestor].scroll; scroll && elements[onPath].role != "AXScrollBar") {
            frame.origin.x -= scroll->offsetX;
            frame.origin.y -= scroll->offsetY;
        }
        onPath = *ancestor;
    }
    return frame;
}

std::optional<ElementIndex> SimulatedDesktop::Model::resolveElementId(const std::string& id) const {
    const auto found = elementsById.find(id);
    if (found == elementsById.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SimulatedDesktop::Model::raiseWindow(std::size_t window) {
    // Removing the old entry first keeps each window in zOrder only once.
    zOrder.erase(std::remove(zOrder.begin(), zOrder.end(), window), zOrder.end());
    zOrder.insert(zOrder.begin(), window);
}

// Makes an application frontmost and shows it if hidden; an unknown pid changes nothing. Without
// allWindows only its focused window is raised, and with no such window the stacking order stays
// as it is.
void SimulatedDesktop::Model::bringApplicationForward(int pid, bool allWindows) {
    auto* owner = application(pid);
    if (!owner) {
        return;
    }
    owner->hidden = false;
    frontmostPid = pid;
    // The windows are gathered first because raiseWindow changes zOrder, which must not happen
    // while iterating over it.
    std::vector<std::size_t> moved;
    if (allWindows) {
        for (auto window : zOrder) {
            if (windows[window].application == static_cast<std::size_t>(owner - applications.data())) {
                moved.push_back(window);
            }
        }
    } else if (owner->focusedWindow) {
        moved.push_back(*owner->focusedWindow);
    }
    // Raising from back to front preserves their relative order. With zOrder 0, 1, 2, 3 and
    // windows 1 and 3 to move, raising 3 and then 1 gives 1, 3, 0, 2.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        raiseWindow(*it);
    }
}

// Changes focus within the owning application only; neither zOrder nor frontmostPid is touched.
void SimulatedDesktop::Model::focusWindow(std::size_t window) {
    auto& owner = applications[windows[window].application];
    if (owner.focusedWindow && *owner.focusedWindow != window) {
        windows[*owner.focusedWindow].main = false;
        // Element focus left in another window would contradict the new focused window, so it is
        // dropped. Focusing the current window again keeps it.
        if (owner.focusedElement && elements[*owner.focusedElement].window != window) {
            owner.focusedElement.reset();
        }
    }
    owner.focusedWindow = window;
    windows[window].main = true;
}

// Does not consult the focusable flag, so that decision belongs to the caller.
void SimulatedDesktop::Model::focusElement(ElementIndex index) {
    auto& element = elements[index];
    auto* owner = application(element.pid);
    if (!owner) {
        return;
    }
    if (element.window) {
        focusWindow(*element.window);
    }
    // Focusing a window keeps the focus that lies inside it.
    if (!element.isWindowRoot) {
        owner->focusedElement = index;
    }
}

// Also restores a minimised window. The owner is neither unhidden nor made frontmost;
// bringApplicationForward does that.
void SimulatedDesktop::Model::openWindow(std::size_t window) {
    windows[window].open = true;
    windows[window].minimized = false;
    raiseWindow(window);
    focusWindow(window);
}

void SimulatedDesktop::Model::closeWindow(std::size_t window) {
    auto& live = windows[window];
    // Must be cleared before the search below, or the window being closed, which stays in zOrder,
    // could be chosen as its own successor.
    live.open = false;
    live.main = false;
    auto& owner = applications[live.application];
    if (owner.focusedElement && elements[*owner.focusedElement].window == window) {
        owner.focusedElement.reset();
    }
    if (owner.focusedWindow == window) {
        // Focus passes to the application's frontmost window that is open and not minimised. With
        // its windows stacked 4, 2, 7 and 2 minimised, closing 4 focuses 7. If none qualifies, the
        // application is left without a focused window.
        owner.focusedWindow.reset();
        for (auto candidate : zOrder) {
            if (windows[candidate].application == live.application && windows[candidate].open &&
                !windows[candidate].minimized) {
                focusWindow(candidate);
                break;
            }
        }
    }
}

SimulatedDesktop::SimulatedDesktop(std::unique_ptr<Model> model, std::string name,
                                   std::unique_ptr<Processes> fallbackProcesses)
    : model_(std::move(model)), name_(std::move(name)), fallbackProcesses_(std::move(fallbackProcesses)) {}

// Defined here, where Model is a complete type, as destroying it through a unique_ptr requires.
SimulatedDesktop::~SimulatedDesktop() = default;

// Takes the description by value because building fills in defaults inside it. On a problem the
// partly built model is discarded and only the text is returned.
std::variant<std::shared_ptr<SimulatedDesktop>, std::string>
SimulatedDesktop::create(DesktopDescription description, std::unique_ptr<Processes> fallbackProcesses) {
    auto model = std::make_unique<Model>();
    ModelBuilder builder(*model);
    if (auto problem = builder.build(description)) {
        return *problem;
    }
    // A null argument selects real POSIX processes as the fallback.
    if (!fallbackProcesses) {
        fallbackProcesses = std::make_unique<PosixProcesses>();
    }
    return std::shared_ptr<SimulatedDesktop>(
        new SimulatedDesktop(std::move(model), description.name, std::move(fallbackProcesses)));
}

// Same as create, but a problem is thrown as std::invalid_argument carrying its text, so the
// returned pointer is never null.
std::shared_ptr<SimulatedDesktop> SimulatedDesktop::make(DesktopDescription description,
                                                         std::unique_ptr<Processes> fallbackProcesses) {
    auto created = create(std::move(description), std::move(fallbackProcesses));
    if (auto* problem = std::get_if<std::string>(&created)) {
        throw std::invalid_argument(*problem);
    }
    return std::get<std::shared_ptr<SimulatedDesktop>>(created);
}

} // namespace quillonix::platform::simulated
