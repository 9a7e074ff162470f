#include "platform/linux/x11/X11Connection.h"

#include "platform/DesktopConnectionLoss.h"
#include "platform/linux/Utf8Repair.h"
#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <unistd.h>

namespace quillonix::platform::linux_desktop {
namespace {

// Longest property read, in 32-bit units: window lists and titles are far
// below this, and a hostile client cannot make us copy more.
constexpr long maximumPropertyUnits = 1L << 16;

struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~Property() {
        if (data) XFree(data);
    }
};

bool readProperty(Display* display, Window window, Atom property, Property& out) {
    X11ErrorTrap trap(display);
    unsigned long bytesAfter = 0;
    const int status = XGetWindowProperty(display, window, property, 0, maximumPropertyUnits, False,
                                          AnyPropertyType, &out.type, &out.format, &out.count, &bytesAfter,
                                          &out.data);
    return trap.sync() == 0 && status == Success && out.type != None && out.data != nullptr;
}

// Displays whose calls may return after the server has gone: ours, opened
// here. Another part's display (the clipboard opens its own) has no such
// promise, so the thread that finds it dead waits for the process to end.
std::mutex& survivableDisplaysLock() {
    static std::mutex lock;
    return lock;
}
std::set<Display*>& survivableDisplays() {
    static std::set<Display*> displays;
    return displays;
}

// Xlib's default ends the process at once (status 1, a line that names no
// request); instead the host is told, and the request in flight gets its
// answer from calls that now fail.
int reportLostServer(Display* display) {
    DesktopConnectionLoss::report(std::string("the X server on ") + DisplayString(display) + " closed the connection");
    bool survivable = false;
    {
        std::lock_guard lock(survivableDisplaysLock());
        survivable = survivableDisplays().count(display) != 0;
    }
    while (!survivable) ::pause();
    return 0;
}

// Returning from here makes the call that failed, and every later call on
// the display, return without a reply instead of exiting.
void continueWithoutServer(Display*, void*) {}

} // namespace

std::shared_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
    static std::once_flag handlerInstalled;
    std::call_once(handlerInstalled, [] { XSetIOErrorHandler(reportLostServer); });
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return nullptr;
    XSetIOErrorExitHandler(display, continueWithoutServer, nullptr);
    {
        std::lock_guard lock(survivableDisplaysLock());
        survivableDisplays().insert(display);
    }
    return std::shared_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

X11Connection::~X11Connection() {
    {
        std::lock_guard lock(survivableDisplaysLock());
        survivableDisplays().erase(display_);
    }
    XCloseDisplay(display_);
}

XAtomId X11Connection::atom(const std::string& name) {
    if (const auto found = atoms_.find(name); found != atoms_.end()) return found->second;
    const Atom value = XInternAtom(display_, name.c_str(), False);
    atoms_.emplace(name, value);
    return value;
}

void X11Connection::keepRootProperties() {
    if (keepingRoot_) return;
    XSelectInput(display_, root_, PropertyChangeMask);
    // Nothing read before the server knows to tell of changes is kept.
    XSync(display_, False);
    keepingRoot_ = true;
}

// Only property changes of the root and the destruction of the windows
// whose owners are remembered are asked for on such a connection; anything
// else that comes (their other structure events) is dropped with them.
void X11Connection::takeRootChanges() {
    const Atom clientList = atom("_NET_CLIENT_LIST");
    const Atom stackingList = atom("_NET_CLIENT_LIST_STACKING");
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == DestroyNotify) owners_.erase(event.xdestroywindow.window);
        if (event.type != PropertyNotify || event.xproperty.window != root_) continue;
        const Atom changed = event.xproperty.atom;
        std::erase_if(rootCardinals_, [changed](const auto& entry) { return entry.first.first == changed; });
        if (changed == clientList || changed == stackingList) owners_.clear();
    }
}

bool X11Connection::managed(XWindowId window) {
    const auto clients = cardinals(root_, "_NET_CLIENT_LIST", "WINDOW");
    return clients && std::find(clients->begin(), clients->end(), window) != clients->end();
}

std::optional<std::optional<int>> X11Connection::rememberedOwner(XWindowId window) {
    if (!keepingRoot_) return std::nullopt;
    takeRootChanges();
    const auto found = owners_.find(window);
    if (found == owners_.end()) return std::nullopt;
    return found->second;
}

void X11Connection::rememberOwner(XWindowId window, std::optional<int> pid) {
    // Windows of the list only: a popup's number may be taken by another
    // client's popup without any list changing.
    if (!keepingRoot_ || owners_.count(window) || !managed(window)) return;
    // The server destroys a window the moment its client goes, before the
    // window manager takes it off the list: its destruction is told too.
    X11ErrorTrap trap(display_);
    XSelectInput(display_, window, StructureNotifyMask);
    if (trap.sync() == 0) owners_[window] = pid;
}

std::optional<std::vector<unsigned long>> X11Connection::cardinals(XWindowId window, const std::string& property,
                                                                   const std::string& type) {
    if (keepingRoot_ && window == root_) {
        takeRootChanges();
        const std::pair<XAtomId, XAtomId> key{atom(property), atom(type)};
        if (const auto kept = rootCardinals_.find(key); kept != rootCardinals_.end()) return kept->second;
        Property value;
        std::optional<std::vector<unsigned long>> read;
        if (readProperty(display_, window, key.first, value) && value.format == 32 && value.type == key.second) {
            const auto* items = reinterpret_cast<const unsigned long*>(value.data);
            read.emplace(items, items + value.count);
        }
        rootCardinals_[key] = read;
        return read;
    }
    Property value;
    if (!readProperty(display_, window, atom(property), value) || value.format != 32 || value.type != atom(type)) {
        return std::nullopt;
    }
    // Format-32 data arrives as an array of C longs, whatever their width.
    const auto* items = reinterpret_cast<const unsigned long*>(value.data);
    return std::vector<unsigned long>(items, items + value.count);
}

std::vector<XAtomId> X11Connection::atoms(XWindowId window, const std::string& property) {
    return cardinals(window, property, "ATOM").value_or(std::vector<unsigned long>{});
}

std::optional<std::string> X11Connection::utf8Text(XWindowId window, const std::string& property) {
    Property value;
    if (!readProperty(display_, window, atom(property), value) || value.format != 8 ||
        value.type != atom("UTF8_STRING")) {
        return std::nullopt;
    }
    return repairedUtf8(std::string_view(reinterpret_cast<const char*>(value.data), value.count));
}

std::optional<std::string> X11Connection::legacyName(XWindowId window) {
    Property value;
    if (!readProperty(display_, window, XA_WM_NAME, value) || value.format != 8) return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(value.data), value.count);
    if (value.type == XA_STRING) return latin1ToUtf8(bytes);
    if (value.type == atom("UTF8_STRING")) return repairedUtf8(bytes);
    // COMPOUND_TEXT and other encodings: let Xlib convert.
    XTextProperty text{value.data, value.type, value.format, value.count};
    char** list = nullptr;
    int count = 0;
    std::optional<std::string> name;
    if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) >= Success && list) {
        if (count > 0 && list[0]) name = repairedUtf8(list[0]);
        XFreeStringList(list);
    }
    return name;
}

std::optional<Rect> X11Connection::rootRectangle(XWindowId window) {
    X11ErrorTrap trap(display_);
    // The geometry alone: Xlib's window attributes cost a second request.
    Window geometryRoot = 0;
    int relativeX = 0, relativeY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    const Status got =
        XGetGeometry(display_, window, &geometryRoot, &relativeX, &relativeY, &width, &height, &border, &depth);
    int x = 0, y = 0;
    Window child = 0;
    const Bool translated =
        got ? XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child) : False;
    if (trap.sync() != 0 || !got || !translated) return std::nullopt;
    return makeRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

std::optional<XWindowId> X11Connection::topLevelAncestor(XWindowId window) {
    X11ErrorTrap trap(display_);
    Window current = window;
    // Window managers nest a few levels at most; the bound keeps a
    // misbehaving server from looping us.
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        const Status ok = XQueryTree(display_, current, &rootReturn, &parent, &children, &count);
        if (children) XFree(children);
        if (!ok || trap.sync() != 0) return std::nullopt;
        if (parent == root_ || parent == None) return current;
        current = parent;
    }
    return std::nullopt;
}

bool X11Connection::isViewable(XWindowId window) {
    X11ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    const Status got = XGetWindowAttributes(display_, window, &attributes);
    return trap.sync() == 0 && got && attributes.map_state == IsViewable;
}

} // namespace quillonix::platform::linux_desktop
