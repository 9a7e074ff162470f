#pragma once

#include "platform/linux/x11/X11ClipboardTarget.h"
#include "platform/linux/x11/X11Connection.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

union _XEvent;

namespace quillonix::platform::linux_desktop {

// Owns a selection (CLIPBOARD unless told otherwise) and serves it from a
// thread of its own that
// answers every SelectionRequest while we own it: TARGETS, TIMESTAMP,
// MULTIPLE and the content targets, those above `incrThreshold` bytes
// through INCR. Unknown targets are refused with a None property. An INCR
// transfer whose requestor stops taking pieces for `incrWait` is dropped,
// so one slow requestor never holds the thread.
//
// Ownership is taken with a real server time, got from a property change
// on our own window. Callers wait at most `commandWait` for each change.
//
// The thread sleeps until the server or a caller has something for it, so
// an owner that only keeps the clipboard costs nothing while it waits. When
// the X server goes away the thread ends, and the owner owns nothing from
// then on.
class X11ClipboardOwner {
public:
    static constexpr std::size_t incrThreshold = 256 * 1024;
    static constexpr std::chrono::milliseconds incrWait{2000};
    static constexpr std::chrono::milliseconds commandWait{3000};
    // How long the desktop's clipboard manager may take to copy what we
    // serve (it reads every target from us before it answers).
    static constexpr std::chrono::milliseconds managerWait{2000};
    // How long a reader must have asked nothing more before its read
    // counts as done (waitForReadBy).
    static constexpr std::chrono::milliseconds readerQuiet{300};

    // The connection is this owner's alone: the serving thread consumes its events.
    explicit X11ClipboardOwner(std::shared_ptr<X11Connection> connection, std::string selection = "CLIPBOARD");
    ~X11ClipboardOwner();
    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    // Owns the clipboard and serves exactly these targets (each with data),
    // with `onlyFor` to that process alone (and to readers whose process
    // the server cannot tell); false when ownership was not obtained.
    bool serve(std::vector<X11ClipboardTarget> targets, std::optional<int> onlyFor = std::nullopt);
    // The same, but only while `window` owns the clipboard, checked and
    // taken in one step, so that whatever another client copied meanwhile
    // stays.
    bool takeOver(XWindowId window, std::vector<X11ClipboardTarget> targets);
    // Leaves the clipboard without owner, whoever owned it.
    bool clear();
    // The same only while we own it; what another client took stays.
    bool release();
    // What we serve now, or nothing when another client owns the clipboard.
    std::optional<std::vector<X11ClipboardTarget>> served();
    // Asks the desktop's clipboard manager (the CLIPBOARD_MANAGER owner) to
    // copy what we serve now; true once it has confirmed the copy, false
    // when there is none, it refused or it did not answer in `managerWait`.
    bool handToClipboardManager();
    // Waits until the process `pid` has read one of the content targets we
    // serve since the last change (a reader whose process the server cannot
    // tell counts as that process) and then asked nothing more for
    // `readerQuiet`, until another client takes the clipboard, or `timeout`;
    // true when it read. One paste can take several reads: Chromium reads
    // the text as soon as the clipboard changes hands, and again, after
    // asking for the types, when it handles the paste key.
    bool waitForReadBy(int pid, std::chrono::milliseconds timeout);
    // Blocks while we own the clipboard.
    void waitWhileOwning();
    // The same for at most `timeout`; true when we still own it then.
    bool waitWhileOwning(std::chrono::milliseconds timeout);
    // Whether the X server has gone away under us.
    bool serverGone();
    // Our window, the one that owns the clipboard when we do.
    XWindowId window() const { return window_; }

private:
    struct Command {
        enum class Kind { serve, clear, handToManager };
        Kind kind = Kind::serve;
        std::vector<X11ClipboardTarget> targets;
        std::optional<XWindowId> takingOverFrom;
        std::optional<int> onlyFor;
        bool onlyIfOurs = false;  // for clear
        // Set by the thread under mutex_.
        bool done = false;
        bool succeeded = false;
    };
    struct Transfer {
        XWindowId requestor = 0;
        XAtomId property = 0;
        XAtomId type = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> data;
        std::size_t offset = 0;
        bool finished = false;  // the empty closing piece is sent
        std::chrono::steady_clock::time_point deadline;
    };
    struct Content {
        std::string name;
        XAtomId atom = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> data;
    };

    bool submit(const std::shared_ptr<Command>& command);
    void run();
    // Everything below runs on the serving thread with the connection locked.
    void startCommand(const std::shared_ptr<Command>& command);
    void finishCommand(bool succeeded);
    void handle(_XEvent& event);
    void takeOwnership(unsigned long time);
    void askClipboardManager(unsigned long time);
    void lostOwnership();
    void answer(const _XEvent& event);
    void noteRequest(const std::optional<int>& pid, bool content);
    bool convert(XWindowId requestor, XAtomId target, XAtomId property, int depth);
    void sendPiece(Transfer& transfer);
    void endTransfer(std::size_t index);
    void wake();

    std::shared_ptr<X11Connection> connection_;
    std::string selection_;
    XWindowId window_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    std::mutex mutex_;  // guards the fields up to `stopping_`
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Command>> commands_;
    bool owning_ = false;
    std::vector<X11ClipboardTarget> servedTargets_;
    // The processes that read a content target since the last change; none
    // for a reader whose process the server could not tell.
    std::vector<std::optional<int>> readers_;
    // When each process last asked for anything since the last change.
    std::vector<std::pair<std::optional<int>, std::chrono::steady_clock::time_point>> lastRequests_;
    bool stopping_ = false;
    bool serverGone_ = false;

    // Serving thread only.
    std::shared_ptr<Command> current_;
    std::chrono::steady_clock::time_point currentDeadline_;
    std::vector<Content> contents_;
    std::optional<int> onlyFor_;
    unsigned long ownedSince_ = 0;  // server time
    bool awaitingManager_ = false;  // the SAVE_TARGETS request is out
    bool contentConverted_ = false;  // set by convert() for the request in hand
    std::vector<Transfer> transfers_;
    // Largest piece one request carries on this server.
    std::size_t pieceLimit_ = incrThreshold;

    std::thread thread_;
};

} // namespace quillonix::platform::linux_desktop
