#pragma once

#include "platform/linux/x11/X11ClipboardOwner.h"
#include "platform/linux/x11/X11ClipboardReader.h"
#include "platform/linux/x11/X11Connection.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillonix::platform::linux_desktop {

// Keeps a password field's text off the PRIMARY selection. Browsers hand
// whatever is selected to PRIMARY, a password field's text included
// (Chromium does on select-all), and any client can then paste it with a
// middle click.
//
// `begin` reads what PRIMARY holds and serves it from our own window, so
// that an application taking PRIMARY takes it from us and we hear of it at
// once. From then until `watchAfter` past the last `end`, whenever an
// application the keys went to (or a client the server cannot name) takes
// PRIMARY, we take it back with what it held before; when it held nothing,
// we serve nothing and leave it without owner at the end, unless someone
// else owns it by then. A client of another process taking it is the user
// selecting elsewhere, and PRIMARY left without owner shows nothing: either
// stays as it is and the watch ends.
class X11ClipboardPrimaryGuard {
public:
    // Browsers hand the selection on once the renderer has handled the keys,
    // which on a loaded machine can be after the reply's settling (at most
    // 1.5 s) and its observation.
    static constexpr std::chrono::milliseconds watchAfter{4000};
    static constexpr std::chrono::milliseconds targetWait{500};
    static constexpr std::chrono::milliseconds readWait{1500};

    explicit X11ClipboardPrimaryGuard(const std::string& displayName, std::chrono::milliseconds watch = watchAfter);
    ~X11ClipboardPrimaryGuard();
    X11ClipboardPrimaryGuard(const X11ClipboardPrimaryGuard&) = delete;
    X11ClipboardPrimaryGuard& operator=(const X11ClipboardPrimaryGuard&) = delete;

    // False when there is no display to guard. Calls nest; the contents
    // saved by the first of a watch are the ones put back.
    bool begin(int pid);
    void end();

private:
    void run();
    void stopWatching();
    // The process of the window owning PRIMARY now; `taken` is false when
    // nobody owns it.
    std::optional<int> primaryOwnerPid(bool& taken);

    std::chrono::milliseconds watch_;
    std::shared_ptr<X11Connection> lookup_;
    std::unique_ptr<X11ClipboardReader> reader_;
    std::unique_ptr<X11ClipboardOwner> owner_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int active_ = 0;
    // The applications whose password fields were operated in this watch.
    std::vector<int> pids_;
    bool watching_ = false;
    bool stopping_ = false;
    std::vector<X11ClipboardTarget> saved_;
    std::chrono::steady_clock::time_point until_;
    std::thread thread_;
};

} // namespace quillonix::platform::linux_desktop
