/*
 * Answers window list and image requests from the X server. copyWindowInfo() walks the managed
 * windows front to back and turns each into a JSON record, leaving out those the options exclude
 * or that have vanished. createWindowImage() reads the visible part of a window's frame and pastes
 * its owner's popups over it, while createScreenImage() reads from the root. These three hold the
 * connection's lock throughout, and the private helpers count on it. The two capture engine calls
 * do not touch the display and only queue an error for their caller.
 */
#include "platform/linux/x11/X11WindowServer.h"

#include "platform/LinuxApplicationIdentity.h"
#include "platform/linux/Utf8Repair.h"
#include "platform/linux/x11/X11ErrorTrap.h"
#include "platform/linux/x11/X11WindowOwner.h"
#include "platform/linux/x11/X11ImageCapture.h"
#include "platform/linux/x11/X11PopupWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillonix::platform::linux_desktop {
namespace {

// The atoms atomNames() can turn back into names. A type or state that is not listed here never
// reaches windowLayer(), so a new case there needs its name added here too.
constexpr std::array knownTypes{
    "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_DOCK",          "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_SPLASH",        "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_NORMAL",        "_NET_WM_STATE_ABOVE",               "_NET_WM_STATE_BELOW",
};

// The stacking list holds at most this many windows we look at; a client
// cannot make a request walk an unbounded list.
constexpr std::size_t maximumWindows = 4096;

constexpr int sharingStateReadOnly = 1;

std::optional<std::string> windowClassName(X11Connection& connection, XWindowId window) {
    X11ErrorTrap trap(connection.display());
    // Zeroed so that both pointers are null if the call fails; Xlib allocates the strings, and
    // they are freed below whether or not the class was usable.
    XClassHint hint{};
    const Status got = XGetClassHint(connection.display(), window, &hint);
    std::optional<std::string> name;
    if (got && trap.sync() == 0 && hint.res_class && *hint.res_class) name = repairedUtf8(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

std::optional<double> opacity(X11Connection& connection, XWindowId window) {
    const auto value = connection.cardinals(window, "_NET_WM_WINDOW_OPACITY", "CARDINAL");
    if (!value || value->empty()) return std::nullopt;
    // The property is a 32-bit fraction of full opacity: 0xFFFFFFFF gives 1.0 and 0x7FFFFFFF about
    // 0.5. The mask keeps just those 32 bits where a long is wider.
    return static_cast<double>(value->front() & 0xFFFFFFFFUL) / 4294967295.0;
}

bool contains(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Copies `part`, read from the root area `at`, into `image` of the root area
// `bounds`; whatever would fall outside is left out.
void paste(PixelImage& image, const PixelImage& part, const Rect& at, const Rect& bounds) {
    const int left = static_cast<int>(at.origin.x - bounds.origin.x);
    const int top = static_cast<int>(at.origin.y - bounds.origin.y);
    // A part that crosses an edge is dropped whole, not clipped, so callers cut it to the image's
    // area first. With bounds at (100, 50), a part at (130, 70) lands at left 30, top 20.
    if (left < 0 || top < 0 || left + part.width > image.width || top + part.height > image.height) return;
    const std::size_t rowBytes = static_cast<std::size_t>(part.width) * 4;
    for (int row = 0; row < part.height; ++row) {
        const auto* from = &part.rgba[static_cast<std::size_t>(row) * rowBytes];
        // Rows are packed at four bytes a pixel: in an image 200 wide, row 20, column 30 starts at
        // byte (20 * 200 + 30) * 4 = 16120.
        auto* to = &image.rgba[(static_cast<std::size_t>(top + row) * static_cast<std::size_t>(image.width) +
                                static_cast<std::size_t>(left)) * 4];
        std::copy(from, from + rowBytes, to);
    }
}

} // namespace

// A type with a layer of its own wins over the state, so a dock stays on the dock layer even when
// it is also marked as above.
int windowLayer(const std::vector<std::string>& types, const std::vector<std::string>& states) {
    for (const auto& type : types) {
        if (type == "_NET_WM_WINDOW_TYPE_DESKTOP") return x11layer::desktop;
        if (type == "_NET_WM_WINDOW_TYPE_DOCK") return x11layer::dock;
        if (type == "_NET_WM_WINDOW_TYPE_NOTIFICATION") return x11layer::notification;
        if (type == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" || type == "_NET_WM_WINDOW_TYPE_POPUP_MENU" ||
            type == "_NET_WM_WINDOW_TYPE_TOOLTIP" || type == "_NET_WM_WINDOW_TYPE_COMBO") {
            return x11layer::popUpMenu;
        }
        if (type == "_NET_WM_WINDOW_TYPE_MENU" || type == "_NET_WM_WINDOW_TYPE_TOOLBAR" ||
            type == "_NET_WM_WINDOW_TYPE_UTILITY") {
            return x11layer::floating;
        }
        // An ordinary type ends the search, so types listed after it no longer count and the state
        // alone decides between normal and floating.
        if (type == "_NET_WM_WINDOW_TYPE_NORMAL" || type == "_NET_WM_WINDOW_TYPE_DIALOG" ||
            type == "_NET_WM_WINDOW_TYPE_SPLASH") {
            break;
        }
    }
    return contains(states, "_NET_WM_STATE_ABOVE") ? x11layer::floating : x11layer::normal;
}

// The reader is built from the member, since the parameter has been moved from by then; this works
// because connection_ is declared before reader_.
X11WindowServer::X11WindowServer(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)), reader_(connection_) {}

X11WindowServer::~X11WindowServer() = default;

// Keeps the order of the atoms, which windowLayer() needs for the first known type to win; unknown
// atoms are dropped.
std::vector<std::string> X11WindowServer::atomNames(const std::vector<XAtomId>& atoms) {
    std::vector<std::string> names;
    for (const auto atom : atoms) {
        for (const char* name : knownTypes) {
            if (connection_->atom(name) == atom) names.emplace_back(name);
        }
    }
    return names;
}

std::vector<XWindowId> X11WindowServer::managedWindowsFrontToBack() {
    auto windows = connection_->cardinals(connection_->root(), "_NET_CLIENT_LIST_STACKING", "WINDOW");
    // This list is in the order of first mapping, so after the reversal below the most recently
    // mapped window comes first.
    if (!windows) windows = connection_->cardinals(connection_->root(), "_NET_CLIENT_LIST", "WINDOW");
    std::vector<XWindowId> result;
    if (windows) {
        // The window manager lists them bottom to top.
        result.assign(windows->rbegin(), windows->rend());
    } else {
        // No window manager: the root's children that have been mapped as
        // top-level windows are all there is, bottom to top as well.
        X11ErrorTrap trap(connection_->display());
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(connection_->display(), connection_->root(), &rootReturn, &parent, &children, &count) &&
            children) {
            // Counts down so that the result is already front to back. Override-redirect windows,
            // such as menus, are skipped, and so are InputOnly windows, which have no pixels.
            for (unsigned index = count; index > 0; --index) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(connection_->display(), children[index - 1], &attributes) &&
                    !attributes.override_redirect && attributes.c_class == InputOutput) {
                    result.push_back(children[index - 1]);
                }
            }
        }
        if (children) XFree(children);
        // A child can vanish between the tree query and the look at its attributes; a trapped
        // error empties the whole list instead of returning part of it.
        if (trap.sync() != 0) result.clear();
    }
    // The list is front to back by now, so the cut drops the rearmost windows.
    if (result.size() > maximumWindows) result.resize(maximumWindows);
    return result;
}

// Builds the record of one window, or nothing when the options exclude it or it has no bounds any
// more. The caller holds the lock.
std::optional<nlohmann::json> X11WindowServer::record(XWindowId window, unsigned options) {
    const bool viewable = connection_->isViewable(window);
    if (!viewable && (options & windowlist::optionOnScreenOnly)) return std::nullopt;
    const auto types = atomNames(connection_->atoms(window, "_NET_WM_WINDOW_TYPE"));
    const auto states = atomNames(connection_->atoms(window, "_NET_WM_STATE"));
    const int layer = windowLayer(types, states);
    if ((options & windowlist::excludeDesktopElements) && layer == x11layer::desktop) return std::nullopt;
    // Type, state, title and owner are read from the client window, but position and size come
    // from its top-level ancestor, which is the window manager's frame where there is one.
    const auto frame = connection_->topLevelAncestor(window);
    const auto bounds = frame ? connection_->rootRectangle(*frame) : std::nullopt;
    if (!bounds) return std::nullopt;  // gone meanwhile

    // The opacity is taken from the client window, else from its frame, else it is 1.0. X resource
    // ids fit in 32 bits, so narrowing the window number loses nothing.
    nlohmann::json record = {
        {windowinfo::number, static_cast<std::uint32_t>(window)},
        {windowinfo::layer, layer},
        {windowinfo::bounds,
         {{"X", bounds->origin.x}, {"Y", bounds->origin.y}, {"Width", bounds->size.width},
          {"Height", bounds->size.height}}},
        {windowinfo::alpha, opacity(*connection_, window).value_or(opacity(*connection_, *frame).value_or(1.0))},
        {windowinfo::sharingState, sharingStateReadOnly},
        {windowinfo::isOnscreen, viewable},
    };
    const auto pid = windowOwnerPid(*connection_, window);
    std::optional<std::string> ownerName;
    const std::optional<std::string> className = windowClassName(*connection_, window);
    auto title = connection_->utf8Text(window, "_NET_WM_NAME");
    if (!title) title = connection_->legacyName(window);
    if (pid) {
        record[windowinfo::ownerPID] = *pid;
        // Owned by the application as the running applications name it.
        if (const auto application = linuxApplicationIdentity(*pid); application && !application->localizedName.empty()) {
            ownerName = windowedApplicationName(repairedUtf8(application->localizedName),
                                                {className.value_or("")}, {title ? repairedUtf8(*title) : ""});
        }
    }
    // Without a pid, or with an identity that has no name, the window's class stands in as the
    // owner's name; if that is missing too, the key is left out.
    if (!ownerName) ownerName = className;
    if (ownerName) record[windowinfo::ownerName] = *ownerName;
    if (title) record[windowinfo::name] = *title;
    return record;
}

std::optional<nlohmann::json> X11WindowServer::copyWindowInfo(unsigned options, std::uint32_t relativeToWindow) {
    if (!connection_) return std::nullopt;
    const auto lock = connection_->lock();
    auto windows = managedWindowsFrontToBack();
    // Narrows the list to the one window asked for. An id that is not managed gives an empty
    // array, not an empty optional, and an id of 0 leaves the list whole.
    if ((options & windowlist::optionIncludingWindow) && relativeToWindow != 0) {
        std::erase_if(windows, [&](XWindowId window) { return window != relativeToWindow; });
    }
    nlohmann::json records = nlohmann::json::array();
    for (const auto window : windows) {
        if (auto entry = record(window, options)) records.push_back(std::move(*entry));
    }
    return records;
}

std::optional<PixelImage> X11WindowServer::createWindowImage(std::uint32_t windowId, unsigned) {
    if (!connection_ || windowId == 0) return std::nullopt;
    const auto lock = connection_->lock();
    if (!connection_->isViewable(windowId)) return std::nullopt;
    const auto frame = connection_->topLevelAncestor(windowId);
    const auto bounds = frame ? connection_->rootRectangle(*frame) : std::nullopt;
    const auto screen = connection_->rootRectangle(connection_->root());
    if (!bounds || !screen || bounds->area() <= 0) return std::nullopt;
    // The server reads only what is on the screen; the rest stays transparent.
    const auto visible = intersection(*bounds, *screen);
    if (!visible) return std::nullopt;
    auto own = readPart(*frame, *bounds, *visible);
    if (!own) return std::nullopt;
    PixelImage image;
    // A frame wholly on the screen is used as read. Otherwise the part goes into a zeroed image of
    // the full frame size: an 800x600 frame at x -100 yields a part 700 wide, pasted at left 100.
    if (own->width == static_cast<int>(bounds->size.width) && own->height == static_cast<int>(bounds->size.height)) {
        image = std::move(*own);
    } else {
        image.width = static_cast<int>(bounds->size.width);
        image.height = static_cast<int>(bounds->size.height);
        image.rgba.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4, 0);
        paste(image, *own, *visible, *bounds);
    }
    // The application's open menus and popups, as a person sees them over it.
    if (const auto pid = windowOwnerPid(*connection_, windowId)) {
        // Popups come bottom to top, so a later one is painted over an earlier one, as on the
        // screen.
        for (const XWindowId popup : popupWindowsAbove(*connection_, *frame, *pid)) {
            const auto area = connection_->rootRectangle(popup);
            // Cut to the visible part of the frame, because paste() drops anything that crosses
            // the image's edge. A popup wholly outside the frame is not drawn, and one that cannot
            // be read is skipped without failing the image.
            const auto shown = area ? intersection(*area, *visible) : std::nullopt;
            const auto part = shown ? readPart(popup, *area, *shown) : std::nullopt;
            if (part) paste(image, *part, *shown, *bounds);
        }
    }
    return image;
}

std::optional<PixelImage> X11WindowServer::createScreenImage(const Rect& area) {
    if (!connection_) return std::nullopt;
    const auto lock = connection_->lock();
    const auto screen = connection_->rootRectangle(connection_->root());
    const auto shown = screen ? intersection(area, *screen) : std::nullopt;
    // Less than one pixel either way would become a width or height of 0 once readPart() cuts it
    // to an integer.
    if (!shown || shown->size.width < 1 || shown->size.height < 1) return std::nullopt;
    return readPart(connection_->root(), *screen, *shown);
}

// The reader wants offsets inside the window, while both rectangles are in root coordinates: a
// part at (300, 220) of a window at (250, 200) is read from (50, 20). Fractions are cut off.
std::optional<PixelImage> X11WindowServer::readPart(XWindowId window, const Rect& area, const Rect& part) {
    return reader_.read(window, static_cast<int>(part.origin.x - area.origin.x),
                        static_cast<int>(part.origin.y - area.origin.y), static_cast<int>(part.size.width),
                        static_cast<int>(part.size.height));
}

void X11WindowServer::getShareableContent(std::function<void(ShareableContentOutcome)> completion) {
    // The error is handed to the completion queue with no delay instead of being passed to the
    // callback directly from this call. The callback is moved into the task, which owns it from
    // then on.
    completions_.submit(std::chrono::milliseconds(0), [completion = std::move(completion)] {
        completion(CaptureError{"window capture streams are not available on this desktop"});
    });
}

void X11WindowServer::captureWindowImage(std::uint32_t, const CaptureConfiguration&,
                                         std::function<void(CaptureOutcome)> completion) {
    // Answered through the queue like getShareableContent(); the window id and the configuration
    // play no part.
    completions_.submit(std::chrono::milliseconds(0), [completion = std::move(completion)] {
        completion(CaptureError{"window capture streams are not available on this desktop"});
    });
}

} // namespace quillonix::platform::linux_desktop
