#include "platform/linux/atspi/AtspiAccessibility.h"

#include "QuillonixComputerUseMacOSCore/AccessibleNames.h"

#include "platform/linux/atspi/AtspiAllText.h"
#include "platform/linux/atspi/AtspiControlLabels.h"
#include "platform/linux/atspi/AtspiDeferredExtents.h"
#include "platform/linux/atspi/AtspiReplies.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiTextOffsets.h"
#include "platform/linux/atspi/AtspiVisibility.h"
#include "platform/linux/atspi/AtspiWindowPlacement.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr const char* registryName = "org.a11y.atspi.Registry";

// Applications expose their tree in full only once some client listens for
// events; a rare event keeps that cost low.
constexpr const char* activatingEvent = "window:desktop-create";

const AtspiElement* backendOf(const AXElement& element) {
    return dynamic_cast<const AtspiElement*>(&element.backend());
}

template <typename T>
AXResult<T> found(T value) {
    return {axstatus::success, std::move(value)};
}

template <typename T>
AXResult<T> failed(AXStatus status) {
    return {status, std::nullopt};
}

// The role a web object is shown with where it reads as another.
AXRoleName shownRole(const AtspiNode& node) {
    AXRoleName role = AtspiRoles::axRole(node.role, node.states);
    if (node.axRole) role.role = *node.axRole;
    return role;
}

std::optional<double> parsedNumber(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ') ++begin;
    if (!*begin) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(begin, &end);
    while (end && *end == ' ') ++end;
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(number)) return std::nullopt;
    return number;
}

} // namespace

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::connect(std::shared_ptr<X11Connection> x11) {
    const std::optional<std::string> address = AtspiBus::discoverAddress(x11.get());
    if (!address) return nullptr;
    std::unique_ptr<AtspiBus> bus = AtspiBus::connect(*address);
    if (!bus || bus->reachability() == AtspiBus::Reachability::gone) return nullptr;
    std::unique_ptr<AtspiAccessibility> accessibility(new AtspiAccessibility(std::move(bus), std::move(x11)));
    accessibility->listenForEvents();
    return accessibility;
}

// Until some client listens, applications answer object by object only,
// which costs a round trip per object instead of one for the whole tree. The
// registry daemon may not be running yet on a desktop that just started, so
// this call may start it, and a failed registration is tried again later.
void AtspiAccessibility::listenForEvents() {
    const auto now = std::chrono::steady_clock::now();
    if (listening_ || now < nextListenAttempt_) return;
    nextListenAttempt_ = now + AtspiBus::unresponsivePause;
    GVariant* registered = bus_->callStartingService(registryName, "/org/a11y/atspi/registry",
                                                     "org.a11y.atspi.Registry", "RegisterEvent",
                                                     g_variant_new("(sass)", activatingEvent, nullptr, ""));
    if (!registered) return;
    g_variant_unref(registered);
    listening_ = true;
}

std::chrono::steady_clock::time_point AtspiAccessibility::keptUntil(const AtspiAppTree& tree) {
    const auto readEnded = tree.takenAt + tree.readTime;
    return readEnded + std::max<std::chrono::steady_clock::duration>(snapshotLifetime, tree.readTime);
}

AtspiAccessibility::AtspiAccessibility(std::unique_ptr<AtspiBus> bus, std::shared_ptr<X11Connection> x11)
    : bus_(std::move(bus)), x11_(x11), x11Windows_(std::move(x11)) {}

AtspiAccessibility::~AtspiAccessibility() = default;

void AtspiAccessibility::invalidate() {
    std::lock_guard lock(mutex_);
    trees_.clear();
    registeredUntil_.reset();
}

void AtspiAccessibility::keepUnchangedCopies(bool keep) {
    std::lock_guard lock(mutex_);
    keepUnchanged_ = keep;
}

void AtspiAccessibility::heedNotices(LastNotice lastNotice) {
    std::lock_guard lock(mutex_);
    lastNotice_ = std::move(lastNotice);
}

bool AtspiAccessibility::keptUnchanged(const AtspiAppTree& tree, std::chrono::steady_clock::time_point now) {
    if (!keepUnchanged_ || !lastNotice_ || now >= keptUntil(tree) + unchangedLifetime) return false;
    const std::optional<int> pid = pidForBus(tree.bus);
    if (!pid) return false;
    // Notices are stamped on the steady clock; one sent while the tree was
    // read may or may not show in it.
    const std::optional<std::chrono::nanoseconds> notice = lastNotice_(*pid);
    return !notice || *notice < tree.takenAt.time_since_epoch();
}

void AtspiAccessibility::typeWith(Events& keyboard) {
    std::lock_guard lock(mutex_);
    keyboard_ = &keyboard;
    keystrokes_.emplace(*bus_, x11Windows_, keyboard);
}

bool AtspiAccessibility::isProcessTrusted() {
    std::lock_guard lock(mutex_);
    return connectedToBus();
}

std::optional<std::string> AtspiAccessibility::serviceOutage() {
    std::lock_guard lock(mutex_);
    if (connectedToBus()) return std::nullopt;
    return "the desktop's accessibility bus has gone away; requests are served again once the desktop has "
           "started it anew";
}

bool AtspiAccessibility::connectedToBus() {
    // An open connection is enough: a daemon that goes away closes it, and
    // one flooded with events may be slow to answer a ping.
    if (!bus_->closed()) return true;
    // The launcher is not started again from here: the bus is the desktop's
    // to bring back (its session bus starts a launcher for the next client
    // that asks for one), and one that was stopped on purpose stays stopped.
    const std::optional<std::string> address = AtspiBus::discoverAddress(x11_.get(), false);
    std::unique_ptr<AtspiBus> fresh = address ? AtspiBus::connect(*address) : nullptr;
    if (!fresh || fresh->reachability() == AtspiBus::Reachability::gone) return false;
    // The old bus goes: nothing may still point at it.
    keystrokes_.reset();
    menus_.reset();
    bus_ = std::move(fresh);
    menus_.emplace(*bus_);
    if (keyboard_) keystrokes_.emplace(*bus_, x11Windows_, *keyboard_);
    pidsByBus_.clear();
    registeredBuses_.clear();
    registeredUntil_.reset();
    trees_.clear();
    lastTrees_.clear();
    labels_ = AtspiControlLabels();
    listening_ = false;
    nextListenAttempt_ = {};
    listenForEvents();
    return true;
}

AXStatus AtspiAccessibility::unreadable(const std::string& bus) {
    // As on macOS, an application too busy to answer fails with "cannot
    // complete"; one whose object is not there with "invalid element".
    return bus_->isUnresponsive(bus) ? axstatus::cannotComplete : axstatus::invalidElement;
}

AXElement AtspiAccessibility::elementFor(const std::string& bus, const std::string& path) const {
    return AXElement(std::make_shared<AtspiElement>(AtspiElement::object(bus, path)));
}

std::optional<int> AtspiAccessibility::pidForBus(const std::string& bus) {
    if (const auto known = pidsByBus_.find(bus); known != pidsByBus_.end()) return known->second;
    GVariant* reply = bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)");
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    pidsByBus_[bus] = static_cast<int>(pid);
    return static_cast<int>(pid);
}

std::optional<std::string> AtspiAccessibility::busForPid(int pid) {
    // An application read before whose own socket is still open is still
    // there under the same name: the registry need not be asked again.
    for (const std::string& name : registeredBuses_) {
        const auto known = pidsByBus_.find(name);
        if (known != pidsByBus_.end() && known->second == pid && bus_->reachesDirectly(name)) return name;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!registeredUntil_ || now >= *registeredUntil_) {
        if (!readRegisteredBuses()) return std::nullopt;
        registeredUntil_ = now + snapshotLifetime;
    }
    for (const std::string& name : registeredBuses_) {
        if (const auto known = pidsByBus_.find(name); known != pidsByBus_.end() && known->second == pid) return name;
    }
    return std::nullopt;
}

bool AtspiAccessibility::readRegisteredBuses() {
    GVariant* reply = bus_->call(registryName, atspiRootPath, "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                                 "(a(so))");
    if (!reply) return false;
    std::vector<std::string> buses;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(so))", &iter);
    const gchar *bus = nullptr, *path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) buses.emplace_back(bus);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    // The pids of new applications in one round trip.
    AtspiBus::Batch batch(*bus_);
    for (const std::string& name : buses) {
        if (pidsByBus_.count(name)) continue;
        batch.add("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)",
                  [this, name](GVariant* answer) {
                      if (!answer) return;
                      guint32 owner = 0;
                      g_variant_get(answer, "(u)", &owner);
                      pidsByBus_[name] = static_cast<int>(owner);
                  });
    }
    batch.run(AtspiBus::callTimeout);
    registeredBuses_ = std::move(buses);
    return true;
}

std::shared_ptr<AtspiAppTree> AtspiAccessibility::tree(const std::string& bus) {
    const auto now = std::chrono::steady_clock::now();
    if (const auto kept = trees_.find(bus); kept != trees_.end()) {
        if (now < keptUntil(*kept->second) || keptUnchanged(*kept->second, now)) return kept->second;
        trees_.erase(kept);
    }
    if (bus_->isUnresponsive(bus)) return nullptr;
    listenForEvents();
    bus_->connectDirectly(bus);
    const auto before = lastTrees_.find(bus);
    std::shared_ptr<AtspiAppTree> loaded =
        AtspiTreeCache::load(*bus_, bus, loadBound, before == lastTrees_.end() ? nullptr : before->second);
    if (!loaded) return nullptr;
    if (const std::optional<int> pid = pidForBus(bus)) {
        AtspiWindowPlacement::place(*loaded, *pid, x11Windows_.clients(),
                                    loaded->toolkit.placesInWindow() ? x11Windows_.popupAreas(*pid) : std::vector<Rect>{});
    }
    trees_[bus] = loaded;
    // Applications that quit leave theirs behind: a handful is enough.
    if (lastTrees_.size() >= 32 && !lastTrees_.count(bus)) lastTrees_.clear();
    lastTrees_[bus] = loaded;
    return loaded;
}

std::optional<AtspiAccessibility::Located> AtspiAccessibility::locate(const AXElement& element) {
    const AtspiElement* backend = backendOf(element);
    if (!backend || backend->kind() != AtspiElement::Kind::object) return std::nullopt;
    std::shared_ptr<AtspiAppTree> found = tree(backend->bus());
    if (!found) return std::nullopt;
    const AtspiNode* node = found->find(backend->path());
    if (!node) return std::nullopt;
    return Located{std::move(found), node};
}

std::vector<const AtspiNode*> AtspiAccessibility::shownChildren(const AtspiAppTree& tree,
                                                                const AtspiNode& node) const {
    return AtspiVisibility::shownChildren(tree, node);
}

std::vector<const AtspiNode*> AtspiAccessibility::windows(const AtspiAppTree& tree) const {
    std::vector<const AtspiNode*> result;
    const AtspiNode* root = tree.find(atspiRootPath);
    if (!root) return result;
    for (const AtspiNode* child : shownChildren(tree, *root)) {
        if (AtspiRoles::isWindow(child->role)) result.push_back(child);
    }
    return result;
}

const AtspiNode* AtspiAccessibility::focusedWindow(const AtspiAppTree& tree) {
    const std::vector<const AtspiNode*> all = windows(tree);
    const auto numberOf = [&tree](const AtspiNode* window) -> std::optional<XWindowId> {
        const auto placed = tree.windowNumbers.find(window->path);
        if (placed == tree.windowNumbers.end()) return std::nullopt;
        return placed->second;
    };
    // The window manager knows which window has the focus; GTK 4 marks a
    // dialog it just opened active late or not at all.
    if (const std::optional<XWindowId> active = x11Windows_.activeWindow()) {
        for (const AtspiNode* window : all) {
            if (numberOf(window) == active) return window;
        }
    }
    for (const AtspiNode* window : all) {
        if (window->states.has(AtspiState::active)) return window;
    }
    // An application in the background: its window in front, as a dialog
    // is over the window that opened it.
    const std::vector<XWindowId> stacking = x11Windows_.stacking();
    for (auto number = stacking.rbegin(); number != stacking.rend(); ++number) {
        for (const AtspiNode* window : all) {
            if (numberOf(window) == *number && !window->states.has(AtspiState::iconified)) return window;
        }
    }
    for (const AtspiNode* window : all) {
        if (!window->states.has(AtspiState::iconified)) return window;
    }
    return nullptr;
}

const AtspiNode* AtspiAccessibility::focusedElement(const AtspiAppTree& tree) {
    const AtspiNode* window = focusedWindow(tree);
    if (!window) return nullptr;
    // Firefox marks the window and the page focused as well as the field
    // in it: the deepest focused object is the one that takes the keys.
    std::vector<std::pair<const AtspiNode*, std::size_t>> pending{{window, 0}};
    const AtspiNode* deepest = nullptr;
    std::size_t deepestDepth = 0;
    std::size_t visited = 0;
    while (!pending.empty() && visited++ < AtspiTreeCache::maximumObjects) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->states.has(AtspiState::focused) && (!deepest || depth > deepestDepth)) {
            deepest = node;
            deepestDepth = depth;
        }
        for (const AtspiNode* child : shownChildren(tree, *node)) pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

std::optional<XWindowId> AtspiAccessibility::windowNumber(const AtspiAppTree& tree, const AtspiNode& window) {
    if (const auto placed = tree.windowNumbers.find(window.path); placed != tree.windowNumbers.end()) {
        return placed->second;
    }
    const std::optional<int> pid = pidForBus(tree.bus);
    if (!pid) return std::nullopt;
    return x11Windows_.windowFor(*pid, window.name, window.extents);
}

std::optional<std::string> AtspiAccessibility::liveText(const std::string& bus, const std::string& path) {
    return AtspiAllText::read(*bus_, bus, path);
}

std::string AtspiAccessibility::shownName(const AtspiAppTree& tree, const AtspiNode& node) {
    if (!node.name.empty() && !core::AccessibleNames::isToolkitTypeName(node.name)) {
        // Only GTK 4 (the toolkit that places objects in their window)
        // joins a button's mnemonic text to its label's name; elsewhere,
        // web pages among them, a name is what the author wrote.
        if (!tree.toolkit.placesInWindow()) return node.name;
        return core::AccessibleNames::withoutMnemonicEcho(node.name);
    }
    if (!AtspiControlLabels::takesLabels(node.role)) return {};
    return labels_.textFor(*bus_, tree, node);
}

std::string AtspiAccessibility::shownDescription(const AtspiNode& node) const {
    return core::AccessibleNames::isToolkitTypeName(node.description) ? std::string() : node.description;
}

std::vector<std::string> AtspiAccessibility::attributeNames(const AtspiAppTree& tree, const AtspiNode& node) {
    const AXRoleName role = shownRole(node);
    std::vector<std::string> names = {"AXRole", "AXRoleDescription", "AXChildren", "AXParent",
                                      "AXEnabled", "AXFocused", "AXSelected"};
    if (!role.subrole.empty()) names.emplace_back("AXSubrole");
    // A link that says where it leads is shown by its text and address: as
    // on macOS its text is its description, since a title would hide both.
    const std::string name = shownName(tree, node);
    const bool linkWithAddress = node.url && !name.empty();
    if (!name.empty() && role.role != "AXStaticText" && !linkWithAddress) names.emplace_back("AXTitle");
    if (!shownDescription(node).empty() || linkWithAddress) names.emplace_back("AXDescription");
    if (node.extents || node.extentsDeferred) {
        names.emplace_back("AXPosition");
        names.emplace_back("AXSize");
    }
    if (node.states.has(AtspiState::expandable)) names.emplace_back("AXExpanded");
    if ((AtspiRoles::isCheckable(node.role) || node.offers(atspiinterface::text) ||
         node.offers(atspiinterface::value) || role.role == "AXStaticText" || node.text) &&
        !linkWithAddress) {
        names.emplace_back("AXValue");
    }
    if (node.url) names.emplace_back("AXURL");
    if (node.offers(atspiinterface::text)) names.emplace_back("AXSelectedTextRange");
    if (node.parent.empty()) {
        for (const char* name : {"AXWindows", "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement", "AXFrontmost"}) {
            names.emplace_back(name);
        }
    } else if (AtspiRoles::isWindow(node.role)) {
        for (const char* name : {"AXWindowNumber", "AXMinimized", "AXMain"}) names.emplace_back(name);
    } else {
        names.emplace_back("AXWindow");
    }
    return names;
}

AXResult<AttributeValue> AtspiAccessibility::readObject(const Located& located, const std::string& attribute) {
    const AtspiAppTree& tree = *located.tree;
    const AtspiNode& node = *located.node;
    const AXRoleName role = shownRole(node);
    const std::vector<std::string> names = attributeNames(tree, node);
    if (std::find(names.begin(), names.end(), attribute) == names.end()) {
        return failed<AttributeValue>(axstatus::attributeUnsupported);
    }
    const auto element = [&](const AtspiNode* target) -> AXResult<AttributeValue> {
        if (!target) return failed<AttributeValue>(axstatus::noValue);
        return found<AttributeValue>(elementFor(tree.bus, target->path));
    };
    const auto elements = [&](const std::vector<const AtspiNode*>& targets) {
        std::vector<AXElement> list;
        list.reserve(targets.size());
        for (const AtspiNode* target : targets) list.push_back(elementFor(tree.bus, target->path));
        return found<AttributeValue>(std::move(list));
    };

    if (attribute == "AXRole") return found<AttributeValue>(role.role);
    if (attribute == "AXSubrole") return found<AttributeValue>(role.subrole);
    if (attribute == "AXRoleDescription") {
        return found<AttributeValue>(node.roleDescription.value_or(AtspiRoles::roleDescription(node.role, role)));
    }
    if (attribute == "AXURL") return found<AttributeValue>(AXURL{*node.url});
    if (attribute == "AXTitle") return found<AttributeValue>(shownName(tree, node));
    if (attribute == "AXDescription") {
        const std::string description = shownDescription(node);
        return found<AttributeValue>(description.empty() && node.url ? shownName(tree, node) : description);
    }
    // LibreOffice marks its documents enabled and never sensitive.
    if (attribute == "AXEnabled") {
        return found<AttributeValue>(node.states.has(AtspiState::sensitive) || node.states.has(AtspiState::enabled));
    }
    if (attribute == "AXFocused") return found<AttributeValue>(node.states.has(AtspiState::focused));
    if (attribute == "AXSelected") return found<AttributeValue>(node.states.has(AtspiState::selected));
    if (attribute == "AXExpanded") return found<AttributeValue>(node.states.has(AtspiState::expanded));
    if (attribute == "AXMinimized") return found<AttributeValue>(node.states.has(AtspiState::iconified));
    if (attribute == "AXMain") return found<AttributeValue>(node.states.has(AtspiState::active));
    if (attribute == "AXPosition" || attribute == "AXSize") {
        if (node.extentsDeferred) AtspiDeferredExtents::read(*bus_, *located.tree, {node.path});
        if (!node.extents) return failed<AttributeValue>(axstatus::noValue);
        return attribute == "AXPosition" ? found<AttributeValue>(node.extents->origin)
                                         : found<AttributeValue>(node.extents->size);
    }
    if (attribute == "AXChildren") return elements(shownChildren(tree, node));
    if (attribute == "AXParent") return element(node.parent.empty() ? nullptr : tree.find(node.parent));
    if (attribute == "AXWindow") {
        const AtspiNode* ancestor = tree.find(node.parent);
        for (std::size_t depth = 0; ancestor && !AtspiRoles::isWindow(ancestor->role) &&
                                    depth < AtspiTreeCache::maximumObjects;
             ++depth) {
            ancestor = tree.find(ancestor->parent);
        }
        return element(ancestor);
    }
    if (attribute == "AXWindows") return elements(windows(tree));
    if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") return element(focusedWindow(tree));
    if (attribute == "AXFocusedUIElement") return element(focusedElement(tree));
    if (attribute == "AXFrontmost") {
        const std::optional<int> pid = pidForBus(tree.bus);
        return found<AttributeValue>(pid.has_value() && x11Windows_.activePid() == pid);
    }
    if (attribute == "AXWindowNumber") {
        const std::optional<XWindowId> number = windowNumber(tree, node);
        if (!number) return failed<AttributeValue>(axstatus::noValue);
        return found<AttributeValue>(AXNumber{static_cast<std::int64_t>(*number)});
    }
    if (attribute == "AXValue") {
        if (AtspiRoles::isCheckable(node.role)) {
            return found<AttributeValue>(AXNumber{std::int64_t{node.states.has(AtspiState::checked) ? 1 : 0}});
        }
        if (node.role == atspirole::passwordText) {
            // The toolkit hands out its mask, not the text. Passed on as the
            // value, an edit that splices into the value would write the mask
            // over the password; without a value, typing and pasting go
            // through keystrokes at the caret.
            return failed<AttributeValue>(axstatus::noValue);
        }
        // GTK 4 labels offer text that reads empty; what they show is their name.
        const bool labelText = role.role == "AXStaticText" && !node.name.empty() && (!node.text || node.text->empty());
        if (labelText) return found<AttributeValue>(node.name);
        if (node.text) return found<AttributeValue>(*node.text);
        if (node.value) return found<AttributeValue>(AXNumber{*node.value});
        return failed<AttributeValue>(axstatus::noValue);
    }
    if (attribute == "AXSelectedTextRange") {
        const std::optional<std::string> text = liveText(tree.bus, node.path);
        GVariant* caret = bus_->call(tree.bus, node.path, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.a11y.atspi.Text", "CaretOffset"), "(v)");
        GVariant* selection = bus_->call(tree.bus, node.path, "org.a11y.atspi.Text", "GetSelection",
                                         g_variant_new("(i)", 0), "(ii)");
        gint32 start = -1, end = -1;
        if (selection) {
            g_variant_get(selection, "(ii)", &start, &end);
            g_variant_unref(selection);
        }
        gint32 offset = -1;
        if (caret) {
            GVariant* boxed = nullptr;
            g_variant_get(caret, "(v)", &boxed);
            if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_INT32)) offset = g_variant_get_int32(boxed);
            g_variant_unref(boxed);
            g_variant_unref(caret);
        }
        if (!text || (offset < 0 && start < 0)) return failed<AttributeValue>(axstatus::noValue);
        if (start < 0 || end <= start) start = end = std::max(offset, 0);
        const std::int64_t location = AtspiTextOffsets::utf16FromCharacters(*text, start);
        const std::int64_t last = AtspiTextOffsets::utf16FromCharacters(*text, end);
        return found<AttributeValue>(AXRange{location, last - location});
    }
    return failed<AttributeValue>(axstatus::attributeUnsupported);
}

AXResult<AttributeValue> AtspiAccessibility::readSystemWide(const std::string& attribute) {
    if (attribute != "AXFocusedApplication" && attribute != "AXFocusedUIElement" && attribute != "AXFocusedWindow") {
        return failed<AttributeValue>(axstatus::attributeUnsupported);
    }
    const std::optional<int> pid = x11Windows_.activePid();
    const std::optional<std::string> bus = pid ? busForPid(*pid) : std::nullopt;
    if (!bus && pid && treeless_.hasWindows(*pid)) {
        if (attribute == "AXFocusedApplication") {
            return found<AttributeValue>(AXElement(std::make_shared<AtspiElement>(AtspiElement::absentApplication(*pid))));
        }
        if (attribute == "AXFocusedWindow") {
            if (std::optional<AXElement> window = treeless_.focusedWindow(*pid)) return found<AttributeValue>(*window);
        }
        return failed<AttributeValue>(axstatus::noValue);
    }
    if (!bus) return failed<AttributeValue>(axstatus::noValue);
    if (attribute == "AXFocusedApplication") return found<AttributeValue>(elementFor(*bus, atspiRootPath));
    const std::shared_ptr<AtspiAppTree> app = tree(*bus);
    if (!app) return failed<AttributeValue>(axstatus::cannotComplete);
    const AtspiNode* target = attribute == "AXFocusedWindow" ? focusedWindow(*app) : focusedElement(*app);
    if (!target) return failed<AttributeValue>(axstatus::noValue);
    return found<AttributeValue>(elementFor(*bus, target->path));
}

AXElement AtspiAccessibility::createApplication(int pid) {
    std::lock_guard lock(mutex_);
    if (const std::optional<std::string> bus = busForPid(pid)) return elementFor(*bus, atspiRootPath);
    return AXElement(std::make_shared<AtspiElement>(AtspiElement::absentApplication(pid)));
}

AXElement AtspiAccessibility::createSystemWide() {
    return AXElement(std::make_shared<AtspiElement>(AtspiElement::systemWide()));
}

AXResult<AttributeValue> AtspiAccessibility::copyAttributeValue(const AXElement& element,
                                                                const std::string& attribute) {
    std::lock_guard lock(mutex_);
    const AtspiElement* backend = backendOf(element);
    if (!backend) return failed<AttributeValue>(axstatus::illegalArgument);
    switch (backend->kind()) {
    case AtspiElement::Kind::systemWide:
        return readSystemWide(attribute);
    case AtspiElement::Kind::absentApplication:
        return treeless_.readApplication(backend->pid(), attribute);
    case AtspiElement::Kind::treelessWindow:
        return treeless_.readWindow(*backend, attribute);
    case AtspiElement::Kind::object:
        break;
    }
    const std::optional<Located> located = locate(element);
    if (!located) return failed<AttributeValue>(unreadable(backend->bus()));
    return readObject(*located, attribute);
}

AXResult<std::vector<std::string>> AtspiAccessibility::copyAttributeNames(const AXElement& element) {
    std::lock_guard lock(mutex_);
    const AtspiElement* backend = backendOf(element);
    if (backend && backend->kind() == AtspiElement::Kind::systemWide) {
        return found<std::vector<std::string>>({"AXFocusedApplication", "AXFocusedUIElement", "AXFocusedWindow"});
    }
    if (backend && backend->kind() == AtspiElement::Kind::treelessWindow) {
        return found(AtspiTreelessWindows::windowAttributeNames());
    }
    if (backend && backend->kind() == AtspiElement::Kind::absentApplication) {
        std::vector<std::string> names = treeless_.applicationAttributeNames(backend->pid());
        if (names.empty()) return failed<std::vector<std::string>>(axstatus::cannotComplete);
        return found(std::move(names));
    }
    const std::optional<Located> located = locate(element);
    if (!located) return failed<std::vector<std::string>>(axstatus::invalidElement);
    return found(attributeNames(*located->tree, *located->node));
}

AXResult<std::vector<std::string>> AtspiAccessibility::copyActionNames(const AXElement& element) {
    std::lock_guard lock(mutex_);
    if (const AtspiElement* backend = backendOf(element);
        backend && backend->kind() == AtspiElement::Kind::treelessWindow) {
        return found<std::vector<std::string>>({"AXRaise"});
    }
    const std::optional<Located> located = locate(element);
    if (!located) return failed<std::vector<std::string>>(axstatus::invalidElement);
    std::vector<std::string> names;
    for (const std::string& action : located->node->actions) {
        std::optional<std::string> name = AtspiRoles::axAction(action, located->node->role);
        if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
    }
    if (AtspiRoles::isWindow(located->node->role) && !located->node->parent.empty()) names.emplace_back("AXRaise");
    return found(std::move(names));
}

AXResult<bool> AtspiAccessibility::isAttributeSettable(const AXElement& element, const std::string& attribute) {
    std::lock_guard lock(mutex_);
    if (const AtspiElement* backend = backendOf(element);
        backend && backend->kind() == AtspiElement::Kind::treelessWindow) {
        return found(attribute == "AXMain" || attribute == "AXMinimized");
    }
    const std::optional<Located> located = locate(element);
    if (!located) return failed<bool>(axstatus::invalidElement);
    const AtspiNode& node = *located->node;
    if (attribute == "AXValue") {
        const bool editable = (node.offers(atspiinterface::editableText) && node.states.has(AtspiState::editable) &&
                               !node.states.has(AtspiState::readOnly)) ||
                              settableByKeystrokes(*located->tree, node);
        return found(editable || (node.offers(atspiinterface::value) && !AtspiRoles::isCheckable(node.role)));
    }
    if (attribute == "AXSelectedTextRange") return found(node.offers(atspiinterface::text));
    if (attribute == "AXFocused") return found(node.states.has(AtspiState::focusable));
    if (attribute == "AXMinimized" || attribute == "AXMain") {
        return found(AtspiRoles::isWindow(node.role) && !node.parent.empty());
    }
    return found(false);
}

AXStatus AtspiAccessibility::setValue(const Located& located, const AttributeValue& value) {
    const AtspiNode& node = *located.node;
    std::optional<double> number;
    if (const auto* given = std::get_if<AXNumber>(&value)) number = given->asDouble();
    const auto* text = std::get_if<std::string>(&value);
    if (text && node.offers(atspiinterface::value)) number = parsedNumber(*text);
    if (number && node.offers(atspiinterface::value)) {
        GVariant* reply = bus_->call(
            located.tree->bus, node.path, "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue", g_variant_new_double(*number)), nullptr);
        if (!reply) return axstatus::cannotComplete;
        g_variant_unref(reply);
        return axstatus::success;
    }
    if (text && settableByKeystrokes(*located.tree, node)) return typeValue(located, *text);
    if (text && node.offers(atspiinterface::editableText)) {
        // Firefox edits only the field that has the focus and answers true
        // for any other while changing nothing.
        if (node.offers(atspiinterface::component) && node.states.has(AtspiState::focusable) &&
            !node.states.has(AtspiState::focused)) {
            replyIsTrue(bus_->call(located.tree->bus, node.path, "org.a11y.atspi.Component", "GrabFocus", nullptr,
                                   "(b)"));
        }
        const std::optional<std::string> before = liveText(located.tree->bus, node.path);
        GVariant* reply = bus_->call(located.tree->bus, node.path, "org.a11y.atspi.EditableText", "SetTextContents",
                                     g_variant_new("(s)", text->c_str()), "(b)");
        if (!replyIsTrue(reply)) return axstatus::cannotComplete;
        // Firefox's address bar, too, answers true and keeps its text: it
        // takes the value as a person gives it, by keys.
        if (keystrokes_ && before && *before != *text && liveText(located.tree->bus, node.path) == before) {
            return typeValue(located, *text);
        }
        // A value set whole leaves the caret at its end, as typing it would
        // and as GTK 3 does; GTK 4 leaves it at the start, where text typed
        // next would go in front of the value.
        if (node.offers(atspiinterface::text)) {
            const auto end = static_cast<gint32>(std::min<glong>(g_utf8_strlen(text->c_str(), -1), G_MAXINT32));
            replyIsTrue(bus_->call(located.tree->bus, node.path, "org.a11y.atspi.Text", "SetCaretOffset",
                                   g_variant_new("(i)", end), "(b)"));
        }
        return axstatus::success;
    }
    return axstatus::illegalArgument;
}

bool AtspiAccessibility::settableByKeystrokes(const AtspiAppTree& tree, const AtspiNode& node) const {
    return keystrokes_ && AtspiKeystrokeEdit::needsKeystrokes(tree, node);
}

// Keys go to the window that has the focus: the field's own top-level
// window is brought to the front for them.
AXStatus AtspiAccessibility::typeValue(const Located& located, const std::string& text) {
    const AtspiAppTree& tree = *located.tree;
    const AtspiNode* window = located.node;
    for (std::size_t step = 0; window && !(AtspiRoles::isWindow(window->role) && isTopLevel(tree, *window)); ++step) {
        window = step < tree.nodes.size() && !window->parent.empty() ? tree.find(window->parent) : nullptr;
    }
    const std::optional<XWindowId> number = window ? windowNumber(tree, *window) : std::nullopt;
    if (!number) return axstatus::cannotComplete;
    const AXStatus status = keystrokes_->replaceText(tree.bus, *located.node, window->path, *number, text);
    // The window brought to the front changed what the others show too.
    trees_.clear();
    return status;
}

AXStatus AtspiAccessibility::setSelectedRange(const Located& located, const AttributeValue& value) {
    const auto* range = std::get_if<AXRange>(&value);
    if (!range || range->location < 0 || range->length < 0) return axstatus::illegalArgument;
    const std::string& bus = located.tree->bus;
    const std::string& path = located.node->path;
    const std::optional<std::string> text = liveText(bus, path);
    if (!text) return axstatus::cannotComplete;
    const auto start = static_cast<gint32>(std::min<std::int64_t>(
        AtspiTextOffsets::charactersFromUtf16(*text, range->location), INT32_MAX));
    const auto end = static_cast<gint32>(std::min<std::int64_t>(
        AtspiTextOffsets::charactersFromUtf16(*text, range->location + range->length), INT32_MAX));
    if (start == end) {
        return replyIsTrue(bus_->call(bus, path, "org.a11y.atspi.Text", "SetCaretOffset", g_variant_new("(i)", start),
                                      "(b)"))
                   ? axstatus::success
                   : axstatus::cannotComplete;
    }
    GVariant* count = bus_->call(bus, path, "org.a11y.atspi.Text", "GetNSelections", nullptr, "(i)");
    gint32 selections = 0;
    if (count) {
        g_variant_get(count, "(i)", &selections);
        g_variant_unref(count);
    }
    GVariant* reply = selections > 0 ? bus_->call(bus, path, "org.a11y.atspi.Text", "SetSelection",
                                                  g_variant_new("(iii)", 0, start, end), "(b)")
                                     : bus_->call(bus, path, "org.a11y.atspi.Text", "AddSelection",
                                                  g_variant_new("(ii)", start, end), "(b)");
    return replyIsTrue(reply) ? axstatus::success : axstatus::cannotComplete;
}

bool AtspiAccessibility::isTopLevel(const AtspiAppTree& tree, const AtspiNode& node) {
    const AtspiNode* parent = node.parent.empty() ? nullptr : tree.find(node.parent);
    return parent && parent->parent.empty();
}

AXStatus AtspiAccessibility::setWindowState(const Located& located, const std::string& attribute,
                                            const AttributeValue& value, bool* changed) {
    const auto* flag = std::get_if<bool>(&value);
    if (!flag) return axstatus::illegalArgument;
    const std::optional<XWindowId> number = windowNumber(*located.tree, *located.node);
    if (!number) return axstatus::cannotComplete;
    const bool minimise = attribute == "AXMinimized" && *flag;
    if (attribute == "AXMain" && !*flag) return axstatus::illegalArgument;
    // Asked again of the active window, the window manager would move the
    // focus anew, and the toolkit would close the menu open in it.
    if (!minimise && x11Windows_.activeWindow() == number) {
        if (changed) *changed = false;
        return axstatus::success;
    }
    const bool done = minimise ? x11Windows_.minimise(*number) : x11Windows_.activate(*number);
    return done ? axstatus::success : axstatus::cannotComplete;
}

AXStatus AtspiAccessibility::setAttributeValue(const AXElement& element, const std::string& attribute,
                                               const AttributeValue& value) {
    std::lock_guard lock(mutex_);
    const AtspiElement* backend = backendOf(element);
    if (!backend) return axstatus::illegalArgument;
    if (backend->kind() == AtspiElement::Kind::treelessWindow) return treeless_.setWindowState(*backend, attribute, value);
    if (backend->kind() != AtspiElement::Kind::object) return axstatus::cannotComplete;
    const std::optional<Located> located = locate(element);
    if (!located) return axstatus::invalidElement;
    AXStatus status = axstatus::attributeUnsupported;
    // A window already in front that is asked to come forward is left as
    // it is, and so is the copy: reading the tree again would cost a read
    // per step of bringing a window forward.
    bool changed = true;
    const AtspiNode& node = *located->node;
    if (attribute == "AXValue") {
        status = setValue(*located, value);
    } else if (attribute == "AXSelectedTextRange" && node.offers(atspiinterface::text)) {
        status = setSelectedRange(*located, value);
    } else if (attribute == "AXFocused" && AtspiRoles::isWindow(node.role) && isTopLevel(*located->tree, node)) {
        // A window takes the focus from the window manager; grabbing it
        // inside the application would take it from the field that has it.
        status = setWindowState(*located, "AXMain", value, &changed);
    } else if (attribute == "AXFocused") {
        const auto* flag = std::get_if<bool>(&value);
        if (!flag || !*flag || !node.offers(atspiinterface::component)) {
            status = axstatus::illegalArgument;
        } else {
            status = replyIsTrue(bus_->call(located->tree->bus, node.path, "org.a11y.atspi.Component", "GrabFocus",
                                            nullptr, "(b)"))
                         ? axstatus::success
                         : axstatus::cannotComplete;
        }
    } else if ((attribute == "AXMinimized" || attribute == "AXMain") && AtspiRoles::isWindow(node.role) &&
               !node.parent.empty()) {
        status = setWindowState(*located, attribute, value, &changed);
    }
    if (changed) trees_.erase(located->tree->bus);
    return status;
}

namespace {

// GTK 3's accessibility bridge answers DoAction at once and then activates
// the item inside the same call. An item whose handler runs a dialog's own
// loop (gtk_dialog_run: Save As, Open, Preferences) keeps that call open
// until the dialog closes, and the application answers nothing more over
// accessibility meanwhile: the dialog could be neither seen nor operated.
// Such an item is pressed with the pointer instead, where the dialog's loop
// goes on answering. Which item opens a dialog is not told, so every item
// that ends a menu is; one that opens a submenu runs nothing of the
// application's.
bool pressedOnlyByPointer(const AtspiAppTree& tree, const AtspiNode& node) {
    constexpr std::uint32_t menuItemRole = 35;
    const bool endsMenu = node.role == menuItemRole || node.role == atspirole::checkMenuItem ||
                          node.role == atspirole::radioMenuItem;
    const std::string& name = tree.toolkit.name;
    const bool gtk = name.size() == 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'g' &&
                     std::tolower(static_cast<unsigned char>(name[1])) == 't' &&
                     std::tolower(static_cast<unsigned char>(name[2])) == 'k';
    return endsMenu && gtk && tree.toolkit.version.rfind("3.", 0) == 0;
}

} // namespace

AXStatus AtspiAccessibility::performAction(const AXElement& element, const std::string& action) {
    std::lock_guard lock(mutex_);
    const AtspiElement* backend = backendOf(element);
    if (!backend) return axstatus::illegalArgument;
    if (backend->kind() == AtspiElement::Kind::treelessWindow) {
        return action == "AXRaise" ? treeless_.setWindowState(*backend, "AXMain", true) : axstatus::actionUnsupported;
    }
    if (backend->kind() != AtspiElement::Kind::object) return axstatus::cannotComplete;
    const std::optional<Located> located = locate(element);
    if (!located) return axstatus::invalidElement;
    const AtspiNode& node = *located->node;
    const std::string bus = located->tree->bus;
    AXStatus status = axstatus::actionUnsupported;
    bool changed = true;
    if (action == "AXRaise" && AtspiRoles::isWindow(node.role) && !node.parent.empty()) {
        status = setWindowState(*located, "AXMain", true, &changed);
    } else if (!pressedOnlyByPointer(*located->tree, node)) {
        for (std::size_t index = 0; index < node.actions.size(); ++index) {
            if (node.actions[index] != action && AtspiRoles::axAction(node.actions[index], node.role) != action) continue;
            const bool press = action == "AXPress";
            if (press) menus_->closeMenusAbove(*located->tree, node);
            bool unanswered = false;
            GVariant* reply = bus_->call(bus, node.path, "org.a11y.atspi.Action", "DoAction",
                                         g_variant_new("(i)", static_cast<gint32>(index)), "(b)", &unanswered);
            status = replyIsTrue(reply) ? axstatus::success : axstatus::cannotComplete;
            // Qt runs the action before it answers, so an item whose handler
            // runs a dialog's own loop (QDialog::exec: Open, Preferences)
            // answers only once that dialog closes, while the loop goes on
            // answering everything else. A call left unanswered was received
            // and may well have acted: pressing again by any other route could
            // act twice, so it counts as done and the next look shows what it
            // did. The application is asked again on the next read; one that
            // really hung is then found out there.
            if (unanswered) {
                bus_->forgetUnresponsive(bus);
                status = axstatus::success;
            } else if (press && status == axstatus::success) {
                menus_->closeListAbove(*located->tree, node);
            }
            break;
        }
    }
    if (changed) trees_.erase(bus);
    return status;
}

AXResult<AXElement> AtspiAccessibility::copyElementAtPosition(const AXElement& systemWide, float x, float y) {
    std::lock_guard lock(mutex_);
    const AtspiElement* backend = backendOf(systemWide);
    if (!backend || backend->kind() != AtspiElement::Kind::systemWide) return failed<AXElement>(axstatus::illegalArgument);
    if (!std::isfinite(x) || !std::isfinite(y)) return failed<AXElement>(axstatus::illegalArgument);
    const Point point{x, y};
    const std::optional<int> pid = x11Windows_.pidAt(point);
    const std::optional<std::string> bus = pid ? busForPid(*pid) : std::nullopt;
    if (!bus && pid) {
        if (std::optional<AXElement> window = treeless_.windowAt(*pid, point)) return found(std::move(*window));
    }
    if (!bus) return failed<AXElement>(axstatus::noValue);
    const std::shared_ptr<AtspiAppTree> app = tree(*bus);
    if (!app) return failed<AXElement>(axstatus::cannotComplete);
    const auto contains = [&point](const AtspiNode* node) {
        return node->extents && point.x >= node->extents->origin.x && point.y >= node->extents->origin.y &&
               point.x < node->extents->origin.x + node->extents->size.width &&
               point.y < node->extents->origin.y + node->extents->size.height;
    };
    // Only the objects the descent compares with the point are asked for
    // extents that waited, one level at a time.
    const auto readWaiting = [&](const std::vector<const AtspiNode*>& nodes) {
        std::vector<std::string> deferred;
        for (const AtspiNode* node : nodes) {
            if (node->extentsDeferred) deferred.push_back(node->path);
        }
        if (!deferred.empty()) AtspiDeferredExtents::read(*bus_, *app, deferred);
    };
    const AtspiNode* hit = nullptr;
    const std::vector<const AtspiNode*> all = windows(*app);
    readWaiting(all);
    // The window server knows which window is in front at the point (a
    // dialog over the window that opened it); where it names none of these,
    // the active window is in front of the application's others.
    const std::optional<XWindowId> front = x11Windows_.windowAt(point);
    for (const AtspiNode* window : all) {
        const auto placed = app->windowNumbers.find(window->path);
        if (front && placed != app->windowNumbers.end() && placed->second == *front) hit = window;
    }
    if (!hit) {
        for (const AtspiNode* window : all) {
            if (contains(window) && (!hit || window->states.has(AtspiState::active))) hit = window;
        }
    }
    for (std::size_t depth = 0; hit && depth < AtspiTreeCache::maximumObjects; ++depth) {
        const AtspiNode* deeper = nullptr;
        // Later siblings are drawn over earlier ones.
        const std::vector<const AtspiNode*> children = shownChildren(*app, *hit);
        readWaiting(children);
        for (const AtspiNode* child : children) {
            if (contains(child)) deeper = child;
        }
        if (!deeper) break;
        hit = deeper;
    }
    if (!hit) return failed<AXElement>(axstatus::noValue);
    return found(elementFor(*bus, hit->path));
}

AXResult<int> AtspiAccessibility::getPid(const AXElement& element) {
    std::lock_guard lock(mutex_);
    const AtspiElement* backend = backendOf(element);
    if (!backend) return failed<int>(axstatus::illegalArgument);
    switch (backend->kind()) {
    case AtspiElement::Kind::systemWide:
        return failed<int>(axstatus::illegalArgument);
    case AtspiElement::Kind::absentApplication:
    case AtspiElement::Kind::treelessWindow:
        return found(backend->pid());
    case AtspiElement::Kind::object:
        break;
    }
    const std::optional<int> pid = pidForBus(backend->bus());
    if (!pid) return failed<int>(axstatus::invalidElement);
    return found(*pid);
}

} // namespace quillonix::platform::linux_desktop
