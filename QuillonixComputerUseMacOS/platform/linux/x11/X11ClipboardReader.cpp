/*
 * Turns a selection into bytes by asking its owner for one target after another. read gets the
 * owner's list, decodes it into atoms and calls convert for each content target; convert sends the
 * request, waits in waitForEvent for the notice and collects the answer with takeProperty. All
 * answers land on the same property of the same window, so conversions must not overlap, and each
 * one first clears leftover events and data. read holds the connection's lock throughout, and the
 * helpers rely on that.
 */
#include "platform/linux/x11/X11ClipboardReader.h"

#include "platform/linux/x11/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <poll.h>

namespace quillonix::platform::linux_desktop {
namespace {

// The property of our window that owners put the selection's data on.
constexpr const char* transferProperty = "QUILLONIX_CLIPBOARD";
// Longest read of one property in one request, in 32-bit units.
constexpr long readChunkUnits = 1L << 20;

} // namespace

X11ClipboardReader::X11ClipboardReader(std::shared_ptr<X11Connection> connection, std::string selection)
    : connection_(std::move(connection)), selection_(std::move(selection)) {
    // Without a connection window_ stays 0, which read and the destructor test before touching the
    // display.
    if (!connection_) return;
    const auto lock = connection_->lock();
    Display* display = connection_->display();
    XSetWindowAttributes attributes{};
    // INCR transfers depend on this mask: without it the server would not tell us that a new piece
    // has been put on the property.
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display, connection_->root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    XFlush(display);
}

X11ClipboardReader::~X11ClipboardReader() {
    if (!connection_ || window_ == 0) return;
    const auto lock = connection_->lock();
    XDestroyWindow(connection_->display(), window_);
    XFlush(connection_->display());
}

void X11ClipboardReader::discardEvents() {
    Display* display = connection_->display();
    // The round trip brings in everything the server has sent so far, so a late answer to an
    // earlier request is dropped here too.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

bool X11ClipboardReader::waitForEvent(int type, const std::function<bool(const void*)>& matches, void* out,
                                      Deadline deadline) {
    Display* display = connection_->display();
    // Xlib takes a plain function and one pointer, so what the predicate needs travels in this
    // struct instead of in captures.
    struct Wanted {
        int type;
        XWindowId window;
        const std::function<bool(const void*)>* matches;
    } wanted{type, window_, &matches};
    const auto predicate = [](Display*, XEvent* event, XPointer argument) -> Bool {
        const auto* w = reinterpret_cast<const Wanted*>(argument);
        return event->type == w->type && event->xany.window == w->window && (*w->matches)(event);
    };
    for (;;) {
        // The queue is looked at before the clock, so an event that is already there counts even
        // when the deadline has passed. Events that do not match stay queued.
        if (XCheckIfEvent(display, static_cast<XEvent*>(out), predicate, reinterpret_cast<XPointer>(&wanted))) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(std::clamp<long long>(left, 1, 20)));
    }
}

std::optional<X11ClipboardReader::PropertyValue> X11ClipboardReader::takeProperty() {
    Display* display = connection_->display();
    const Atom property = connection_->atom(transferProperty);
    PropertyValue value;
    long offset = 0;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window_, property, offset, readChunkUnits, False,
                                              AnyPropertyType, &type, &format, &count, &after, &data);
        // A type of None means that the property does not exist, which is different from an
        // existing but empty one: that gives a value without bytes.
        if (status != Success || type == None) {
            if (data) XFree(data);
            return std::nullopt;
        }
        value.type = type;
        value.format = format;
        // Xlib hands 32-bit items over as longs, 16-bit ones as shorts.
        if (format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long index = 0; index < count; ++index) {
                // Where a long has 8 bytes only the low 32 bits carry data, so each item adds
                // exactly 4 bytes in host order. read decodes the atom list on that basis.
                const auto item = static_cast<std::uint32_t>(items[index]);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&item);
                value.bytes.insert(value.bytes.end(), bytes, bytes + 4);
            }
        } else if (format == 16) {
            const auto* items = reinterpret_cast<const unsigned short*>(data);
            for (unsigned long index = 0; index < count; ++index) {
                const auto item = static_cast<std::uint16_t>(items[index]);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&item);
                value.bytes.insert(value.bytes.end(), bytes, bytes + 2);
            }
        } else if (data) {
            value.bytes.insert(value.bytes.end(), data, data + count);
        }
        if (data) XFree(data);
        if (after == 0) break;
        // Offsets count 32-bit units whatever the format: a full chunk of format 8 holds 4194304
        // items, and 4194304 * 8 / 32 moves on by 1048576 units.
        offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
    }
    // Deleting tells an INCR sender that we want the next piece.
    XDeleteProperty(display, window_, property);
    XFlush(display);
    return value;
}

std::optional<std::vector<std::uint8_t>> X11ClipboardReader::convert(XAtomId target,
                                                                   std::chrono::milliseconds perTarget, Deadline end) {
    // Neither limit can be exceeded: with 500 ms per target and 1500 ms overall, a wait begun at
    // 1200 ms ends at 1500, not 1700.
    const auto waitEnd = [&] { return std::min(std::chrono::steady_clock::now() + perTarget, end); };
    Deadline deadline = waitEnd();
    Display* display = connection_->display();
    const Atom clipboard = connection_->atom(selection_);
    const Atom property = connection_->atom(transferProperty);
    discardEvents();
    // Data left by an earlier conversion must not be mistaken for the answer to this one.
    XDeleteProperty(display, window_, property);
    XConvertSelection(display, clipboard, target, property, window_, CurrentTime);
    XFlush(display);
    XEvent event;
    const bool notified = waitForEvent(
        SelectionNotify,
        [&](const void* raw) {
            const auto& selection = static_cast<const XEvent*>(raw)->xselection;
            // An answer to another target, given up on earlier, may still arrive now and is passed
            // over.
            return selection.selection == clipboard && selection.target == target;
        },
        &event, deadline);
    // A notice without a property is the owner's refusal, and is treated like no answer.
    if (!notified || event.xselection.property == None) return std::nullopt;
    std::optional<PropertyValue> value = takeProperty();
    if (!value) return std::nullopt;
    if (value->type != connection_->atom("INCR")) return std::move(value->bytes);

    // INCR: the owner puts one piece at a time on the property after we
    // deleted the previous one, and ends with an empty piece.
    std::vector<std::uint8_t> whole;
    for (;;) {
        const bool changed = waitForEvent(
            PropertyNotify,
            [&](const void* raw) {
                const auto& change = static_cast<const XEvent*>(raw)->xproperty;
                // Our own deletions raise the same event with another state and must not count as
                // a piece.
                return change.atom == property && change.state == PropertyNewValue;
            },
            &event, deadline);
        // A transfer that stalls gives nothing rather than a truncated value. Pieces of 65536,
        // 65536 and 300 bytes followed by an empty one give 131372 bytes.
        if (!changed) return std::nullopt;
        std::optional<PropertyValue> piece = takeProperty();
        // A notice of a value already taken: wait for the next.
        if (!piece) continue;
        if (piece->bytes.empty()) return whole;
        whole.insert(whole.end(), piece->bytes.begin(), piece->bytes.end());
        // A large transfer may take longer than one wait as long as it moves.
        deadline = waitEnd();
    }
}

std::optional<std::vector<X11ClipboardTarget>> X11ClipboardReader::read(std::chrono::milliseconds perTarget,
                                                                        std::chrono::milliseconds overall) {
    if (!connection_ || window_ == 0) return std::nullopt;
    const auto lock = connection_->lock();
    Display* display = connection_->display();
    if (XGetSelectionOwner(display, connection_->atom(selection_)) == None) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    const Deadline end = start + overall;

    std::vector<X11ClipboardTarget> targets;
    const std::optional<std::vector<std::uint8_t>> listed = convert(connection_->atom("TARGETS"), perTarget, end);
    // An owner that does not list its targets gives an empty list, while no owner at all gives
    // nothing.
    if (!listed) return targets;
    std::vector<XAtomId> atoms;
    // An incomplete atom at the end is ignored: 10 bytes give two atoms. Zeros and repeats are
    // left out, so no target is converted twice.
    for (std::size_t at = 0; at + 4 <= listed->size(); at += 4) {
        std::uint32_t atom = 0;
        std::copy_n(listed->begin() + static_cast<std::ptrdiff_t>(at), 4, reinterpret_cast<std::uint8_t*>(&atom));
        if (atom != None && std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
    }
    for (const XAtomId atom : atoms) {
        // The list is the owner's word: an atom that does not exist is an
        // error, not a reason to end the process.
        char* name = nullptr;
        {
            X11ErrorTrap trap(display);
            name = XGetAtomName(display, atom);
            if (trap.sync() != 0 && name) {
                XFree(name);
                name = nullptr;
            }
        }
        if (!name) continue;
        X11ClipboardTarget target{name, std::nullopt};
        XFree(name);
        // This has to come before the conversion, because asking for a target such as DELETE makes
        // the owner act instead of just handing over data.
        if (isClipboardMetaTarget(target.name)) continue;
        // Once the overall time is used up, the remaining targets are still listed by name, only
        // without data.
        if (std::chrono::steady_clock::now() < end) target.data = convert(atom, perTarget, end);
        targets.push_back(std::move(target));
    }
    discardEvents();
    return targets;
}

} // namespace quillonix::platform::linux_desktop
