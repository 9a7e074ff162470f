#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/x11/X11ClipboardOwner.h"
#include "platform/linux/x11/X11ClipboardPrimaryGuard.h"
#include "platform/linux/x11/X11ClipboardReader.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace quillonix::platform::linux_desktop {

// The general pasteboard as the X11 CLIPBOARD selection, with two
// connections of its own: one reads as a requestor, the other owns and
// serves from its thread (X11ClipboardOwner).
//
// The clipboard is one item whose types are the owner's targets:
// UTF8_STRING is `pasteboardTypeString`, any other target keeps its atom
// name ("text/html", "STRING", "image/png"). Reading waits at most
// `targetWait` for the owner's answer (and for each piece of an INCR
// transfer) and `readWait` in all; a target that does not arrive in time is
// listed without data. Setting a string serves it as
// UTF8_STRING, "text/plain;charset=utf-8", TEXT and, when it is Latin-1,
// STRING. Written items are served target for target, byte for byte.
// Clearing, or writing no items, leaves the clipboard without owner, so it
// reads as empty.
//
// What we put back for the user is handed at once to the desktop's
// clipboard manager, or else to our clipboard keeper, a process of its own,
// so that it outlives us however we end; what could not be handed on then
// is tried again as we end.
//
// The PRIMARY selection is guarded while a password field is operated
// (X11ClipboardPrimaryGuard), through connections opened the first time.
class X11Pasteboard final : public Pasteboard {
public:
    static constexpr std::chrono::milliseconds targetWait{1000};
    static constexpr std::chrono::milliseconds readWait{5000};

    // An empty name means $DISPLAY. Without a display, nothing is on the
    // pasteboard and nothing can be put there. `keeper` is the clipboard
    // keeper's executable (by default the one beside ours).
    explicit X11Pasteboard(const std::string& displayName, std::string keeper = "");

    std::vector<PasteboardItem> items() override;
    void clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool setStringFor(const std::string& text, int pid) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    std::optional<bool> waitForReadBy(int pid, std::chrono::milliseconds timeout) override;
    void keepContentsOutsideProcess() override;
    std::unique_ptr<ScreenSelectionGuard> guardScreenSelection(int pid) override;

private:
    // Adds targets to what we serve now (a new type replaces the old one of
    // the same name) and serves the result.
    bool add(const std::vector<X11ClipboardTarget>& targets);
    static std::vector<X11ClipboardTarget> textTargets(const std::string& text);

    std::string displayName_;
    std::string keeper_;
    std::mutex readMutex_;
    std::unique_ptr<X11ClipboardReader> reader_;
    std::unique_ptr<X11ClipboardOwner> owner_;
    std::mutex primaryMutex_;
    std::unique_ptr<X11ClipboardPrimaryGuard> primary_;
};

} // namespace quillonix::platform::linux_desktop
