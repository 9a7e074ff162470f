/*
 * Takes PRIMARY in begin and leaves the rest to a background thread, which notices each loss of it
 * and either serves the saved contents again or ends the watch. The thread and the callers of
 * begin and end share the counter, the process list, the saved contents and the deadline under
 * mutex_. Asking who owns PRIMARY, reading it and owning it each go over a connection of their
 * own.
 */
#include "platform/linux/x11/X11ClipboardPrimaryGuard.h"

#include "platform/linux/x11/X11WindowOwner.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace quillonix::platform::linux_desktop {
namespace {

constexpr const char* primary = "PRIMARY";
// How often the watch looks at its end while PRIMARY stays ours.
constexpr std::chrono::milliseconds tick{50};

} // namespace

X11ClipboardPrimaryGuard::X11ClipboardPrimaryGuard(const std::string& displayName, std::chrono::milliseconds watch)
    : watch_(watch) {
    lookup_ = X11Connection::open(displayName);
    auto reading = X11Connection::open(displayName);
    auto owning = X11Connection::open(displayName);
    if (!lookup_ || !reading || !owning) {
        // A missing lookup_ is the mark of a guard that cannot work: begin returns false on it,
        // and with no thread started the destructor has nothing to join.
        lookup_.reset();
        return;
    }
    reader_ = std::make_unique<X11ClipboardReader>(std::move(reading), primary);
    owner_ = std::make_unique<X11ClipboardOwner>(std::move(owning), primary);
    thread_ = std::thread([this] { run(); });
}

X11ClipboardPrimaryGuard::~X11ClipboardPrimaryGuard() {
    if (!thread_.joinable()) return;
    {
        // Set under the mutex so that run cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool X11ClipboardPrimaryGuard::begin(int pid) {
    if (!lookup_) return false;
    std::lock_guard lock(mutex_);
    ++active_;
    if (std::find(pids_.begin(), pids_.end(), pid) == pids_.end()) pids_.push_back(pid);
    // A running watch keeps its saved_: by now PRIMARY may hold the very text we guard against,
    // and reading it again would save that.
    if (watching_) return true;
    saved_.clear();
    // Only what arrived whole can be put back.
    for (X11ClipboardTarget& target : reader_->read(targetWait, readWait).value_or(std::vector<X11ClipboardTarget>{})) {
        if (target.data) saved_.push_back(std::move(target));
    }
    owner_->serve(saved_);
    watching_ = true;
    changed_.notify_all();
    return true;
}

void X11ClipboardPrimaryGuard::end() {
    std::lock_guard lock(mutex_);
    if (active_ == 0) return;
    // Only the last of nested calls starts the countdown: after two begins the first end leaves
    // active_ at 1 and until_ untouched.
    if (--active_ == 0) until_ = std::chrono::steady_clock::now() + watch_;
    changed_.notify_all();
}

std::optional<int> X11ClipboardPrimaryGuard::primaryOwnerPid(bool& taken) {
    const auto lock = lookup_->lock();
    const Window owner = XGetSelectionOwner(lookup_->display(), lookup_->atom(primary));
    taken = owner != None;
    if (!taken) return std::nullopt;
    return windowOwnerPid(*lookup_, owner);
}

void X11ClipboardPrimaryGuard::stopWatching() {
    watching_ = false;
    pids_.clear();
}

void X11ClipboardPrimaryGuard::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        changed_.wait(lock, [&] { return stopping_ || watching_; });
        if (stopping_) break;
        lock.unlock();
        // Waited for without the mutex, so that begin and end get in between two ticks.
        const bool stillOurs = owner_->waitWhileOwning(tick);
        bool taken = false;
        const std::optional<int> taker = stillOurs ? std::nullopt : primaryOwnerPid(taken);
        lock.lock();
        if (!watching_) continue;
        if (owner_->serverGone()) {
            stopWatching();
            continue;
        }
        if (!stillOurs) {
            // Left without owner, it shows nothing: whoever did that was not
            // handing a password on.
            if (!taken || (taker && std::find(pids_.begin(), pids_.end(), *taker) == pids_.end())) {
                stopWatching();
                continue;
            }
            if (!owner_->serve(saved_)) {
                // Not ours again this time: try on the next turn, never in a busy loop.
                lock.unlock();
                std::this_thread::sleep_for(tick);
                lock.lock();
                continue;
            }
        }
        if (active_ == 0 && std::chrono::steady_clock::now() >= until_) {
            // Saved contents stay served after the watch, so they can still be pasted.
            if (saved_.empty()) owner_->release();
            stopWatching();
        }
    }
}

} // namespace quillonix::platform::linux_desktop
