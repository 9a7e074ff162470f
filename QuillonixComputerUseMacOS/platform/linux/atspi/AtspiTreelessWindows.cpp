/*
 * Presents a process that has X11 windows but no accessibility tree as an application element with
 * one childless element per window. Nothing is cached between calls: windowsOf asks X11 for the
 * current clients and keeps the viewable ones of one pid, and the queries, reads and state changes
 * start from that list. An element carries just the pid and the window id, so client() looks the
 * window up again before it is read or changed. A window that has since gone therefore gives
 * invalidElement, not old data.
 */
#include "platform/linux/atspi/AtspiTreelessWindows.h"

#include "platform/linux/atspi/AtspiRoles.h"

#include <algorithm>
#include <memory>

namespace quillonix::platform::linux_desktop {
namespace {

// Callers name AttributeValue as T, so a string, flag, point or list becomes the variant before it
// is wrapped; left to deduction, T would be the bare type and the result would not match their
// return type.
template <typename T>
AXResult<T> found(T value) {
    return {axstatus::success, std::move(value)};
}

AXResult<AttributeValue> failed(AXStatus status) { return {status, std::nullopt}; }

// Right and bottom edges are outside: a frame at x 100 with width 50 holds 100 up to but not
// including 150, so two windows side by side never both claim the shared edge.
bool contains(const Rect& rect, Point point) {
    return point.x >= rect.origin.x && point.y >= rect.origin.y && point.x < rect.origin.x + rect.size.width &&
           point.y < rect.origin.y + rect.size.height;
}

} // namespace

AXElement AtspiTreelessWindows::element(int pid, XWindowId window) {
    return AXElement(std::make_shared<AtspiElement>(AtspiElement::treelessWindow(pid, window)));
}

// The stacking order of the client list is kept; focusedWindow, windowAt and the window list in
// readApplication depend on it.
std::vector<AtspiX11Windows::Client> AtspiTreelessWindows::windowsOf(int pid) {
    std::vector<AtspiX11Windows::Client> result;
    for (AtspiX11Windows::Client& client : x11_.clients()) {
        if (client.pid == pid && client.viewable) result.push_back(std::move(client));
    }
    return result;  // bottom to top
}

std::optional<AtspiX11Windows::Client> AtspiTreelessWindows::client(const AtspiElement& window) {
    for (AtspiX11Windows::Client& candidate : windowsOf(window.pid())) {
        // The element's path is the window id in decimal, so window 4194311 is matched by
        // "4194311".
        if (std::to_string(candidate.window) == window.path()) return std::move(candidate);
    }
    return std::nullopt;
}

bool AtspiTreelessWindows::hasWindows(int pid) { return !windowsOf(pid).empty(); }

std::optional<AXElement> AtspiTreelessWindows::focusedWindow(int pid) {
    const std::vector<AtspiX11Windows::Client> windows = windowsOf(pid);
    if (windows.empty()) return std::nullopt;
    const std::optional<XWindowId> active = x11_.activeWindow();
    for (const AtspiX11Windows::Client& window : windows) {
        // With no active window the optional is empty and equals no id, so the loop falls through
        // to the topmost window.
        if (active == window.window) return element(pid, window.window);
    }
    return element(pid, windows.back().window);
}

std::optional<AXElement> AtspiTreelessWindows::windowAt(int pid, Point point) {
    const std::vector<AtspiX11Windows::Client> windows = windowsOf(pid);
    // Walks from the top down, so where windows overlap the first hit is the one in front.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        if (contains(window->frame, point)) return element(pid, window->window);
    }
    return std::nullopt;
}

// Keep these names in step with the branches of readApplication, which refuses a process without
// windows in the same case where this list is empty.
std::vector<std::string> AtspiTreelessWindows::applicationAttributeNames(int pid) {
    if (!hasWindows(pid)) return {};
    return {"AXRole", "AXRoleDescription", "AXChildren", "AXWindows", "AXFocusedWindow", "AXMainWindow",
            "AXFrontmost"};
}

std::vector<std::string> AtspiTreelessWindows::windowAttributeNames() {
    return {"AXRole",   "AXSubrole",  "AXRoleDescription", "AXTitle",        "AXDescription", "AXChildren",
            "AXParent", "AXPosition", "AXSize",            "AXWindowNumber", "AXMinimized",   "AXMain",
            "AXFocused", "AXEnabled"};
}

AXResult<AttributeValue> AtspiTreelessWindows::readApplication(int pid, const std::string& attribute) {
    const std::vector<AtspiX11Windows::Client> windows = windowsOf(pid);
    // Without a window there is nothing to show. Not "cannot complete":
    // that is for an application that does not answer.
    if (windows.empty()) return failed(axstatus::invalidElement);
    if (attribute == "AXRole") return found<AttributeValue>(std::string("AXApplication"));
    if (attribute == "AXRoleDescription") return found<AttributeValue>(std::string("application"));
    if (attribute == "AXChildren" || attribute == "AXWindows") {
        std::vector<AXElement> elements;
        // Front to back, as an application lists its windows.
        for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
            elements.push_back(element(pid, window->window));
        }
        return found<AttributeValue>(std::move(elements));
    }
    if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
        if (std::optional<AXElement> window = focusedWindow(pid)) return found<AttributeValue>(std::move(*window));
        // focusedWindow lists the windows afresh, so the last one can close after the check above.
        return failed(axstatus::noValue);
    }
    if (attribute == "AXFrontmost") return found<AttributeValue>(x11_.activePid() == pid);
    return failed(axstatus::attributeUnsupported);
}

AXResult<AttributeValue> AtspiTreelessWindows::readWindow(const AtspiElement& window, const std::string& attribute) {
    const std::optional<AtspiX11Windows::Client> shown = client(window);
    if (!shown) return failed(axstatus::invalidElement);
    if (attribute == "AXRole") return found<AttributeValue>(std::string("AXWindow"));
    if (attribute == "AXSubrole") return found<AttributeValue>(std::string("AXStandardWindow"));
    if (attribute == "AXRoleDescription") {
        return found<AttributeValue>(AtspiRoles::axRoleDescription({"AXWindow", "AXStandardWindow"}));
    }
    if (attribute == "AXTitle") return found<AttributeValue>(shown->title);
    if (attribute == "AXDescription") return found<AttributeValue>(std::string(explanation));
    // An empty list is a successful answer: the window is known to have no children, as opposed to
    // the read having failed.
    if (attribute == "AXChildren") return found<AttributeValue>(std::vector<AXElement>{});
    if (attribute == "AXParent") {
        return found<AttributeValue>(
            AXElement(std::make_shared<AtspiElement>(AtspiElement::absentApplication(window.pid()))));
    }
    if (attribute == "AXPosition") return found<AttributeValue>(shown->frame.origin);
    if (attribute == "AXSize") return found<AttributeValue>(shown->frame.size);
    if (attribute == "AXWindowNumber") {
        return found<AttributeValue>(AXNumber{static_cast<std::int64_t>(shown->window)});
    }
    // Constant because client() finds viewable windows only.
    if (attribute == "AXMinimized") return found<AttributeValue>(false);
    if (attribute == "AXMain" || attribute == "AXFocused") {
        return found<AttributeValue>(x11_.activeWindow() == shown->window);
    }
    if (attribute == "AXEnabled") return found<AttributeValue>(true);
    return failed(axstatus::attributeUnsupported);
}

AXStatus AtspiTreelessWindows::setWindowState(const AtspiElement& window, const std::string& attribute,
                                              const AttributeValue& value) {
    const auto* flag = std::get_if<bool>(&value);
    // A value that is not a bool is refused like an unknown attribute, before X11 is asked for
    // anything.
    if (!flag || (attribute != "AXMain" && attribute != "AXMinimized")) return axstatus::attributeUnsupported;
    const std::optional<AtspiX11Windows::Client> shown = client(window);
    if (!shown) return axstatus::invalidElement;
    // A window stops being main only when another is activated, so false has no request to send.
    if (attribute == "AXMain" && !*flag) return axstatus::illegalArgument;
    const bool done = attribute == "AXMinimized" ? (*flag ? x11_.minimise(shown->window) : x11_.activate(shown->window))
                                                 : x11_.activate(shown->window);
    return done ? axstatus::success : axstatus::cannotComplete;
}

} // namespace quillonix::platform::linux_desktop
