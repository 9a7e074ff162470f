#pragma once

#include "platform/linux/x11/X11ClipboardTarget.h"
#include "platform/linux/x11/X11Connection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillonix::platform::linux_desktop {

// Reads a selection (CLIPBOARD unless told otherwise) as a requestor: the targets its owner lists,
// then each target's bytes, large ones through INCR. Every wait is bounded,
// so an owner that never answers costs at most the overall bound. Used from
// one thread at a time.
class X11ClipboardReader {
public:
    // The connection is this reader's alone: its events are consumed here.
    explicit X11ClipboardReader(std::shared_ptr<X11Connection> connection, std::string selection = "CLIPBOARD");
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader&) = delete;
    X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

    // Nothing when the selection has no owner; otherwise the listed
    // content targets in the owner's order, without meta targets, each with
    // its data when the owner answered within `perTarget` (for INCR: sent
    // each piece within it) and everything arrived before `overall` passed.
    std::optional<std::vector<X11ClipboardTarget>> read(std::chrono::milliseconds perTarget,
                                                        std::chrono::milliseconds overall);

private:
    using Deadline = std::chrono::steady_clock::time_point;
    std::optional<std::vector<std::uint8_t>> convert(XAtomId target, std::chrono::milliseconds perTarget,
                                                     Deadline end);
    // Waits for an event of this window matching `type` and the predicate.
    bool waitForEvent(int type, const std::function<bool(const void* event)>& matches, void* out, Deadline deadline);
    // The whole property and its type, deleted after the read; nothing
    // when it is not there.
    struct PropertyValue {
        XAtomId type = 0;
        int format = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<PropertyValue> takeProperty();
    void discardEvents();

    std::shared_ptr<X11Connection> connection_;
    std::string selection_;
    XWindowId window_ = 0;
};

} // namespace quillonix::platform::linux_desktop
