/*
 * Holds an X selection and answers other clients' requests for it from one serving thread. Public
 * calls that change ownership queue a Command under mutex_, wake the thread through a pipe and
 * wait on changed_. The thread works on one command at a time: startCommand() provokes a property
 * notice on our own window, and handle() carries the command out with the server time in that
 * notice. Requests are answered in the same loop, with large contents sent piece by piece as the
 * requestor takes them. The connection lock is taken before mutex_, never while holding it.
 */
#include "platform/linux/x11/X11ClipboardOwner.h"

#include "platform/linux/x11/X11ErrorTrap.h"
#include "platform/linux/x11/X11WindowOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quillonix::platform::linux_desktop {
namespace {

// The property we append nothing to on our own window: the change notice
// carries the server time that ownership is taken with.
constexpr const char* timeProperty = "QUILLONIX_CLIPBOARD_TIME";
// How long taking or giving up ownership may wait for that notice.
constexpr std::chrono::milliseconds ownershipWait{1000};
// The property on our window that names the targets the clipboard manager
// should copy.
constexpr const char* saveProperty = "QUILLONIX_SAVE_TARGETS";
// How often the thread looks at its deadlines while it has any.
constexpr int deadlineCheckMilliseconds = 20;

} // namespace

X11ClipboardOwner::X11ClipboardOwner(std::shared_ptr<X11Connection> connection, std::string selection)
    : connection_(std::move(connection)), selection_(std::move(selection)) {
    // Without a connection, or without the pipe below, the object stays inert: no thread runs,
    // submit() returns false and the destructor has nothing to undo.
    if (!connection_) return;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        connection_.reset();
        return;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    {
        const auto lock = connection_->lock();
        Display* display = connection_->display();
        XSetWindowAttributes attributes{};
        // Without this mask the notice that startCommand() provokes would never arrive, and each
        // command would run into its deadline.
        attributes.event_mask = PropertyChangeMask;
        window_ = XCreateWindow(display, connection_->root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWEventMask, &attributes);
        // Intern what the thread needs now, so it never waits on it.
        connection_->atom(selection_);
        for (const char* name : {"TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "UTF8_STRING", "TEXT",
                                 "ATOM_PAIR", "CLIPBOARD_MANAGER", "SAVE_TARGETS", saveProperty, timeProperty}) {
            connection_->atom(name);
        }
        const long maximumRequestUnits =
            XExtendedMaxRequestSize(display) > 0 ? XExtendedMaxRequestSize(display) : XMaxRequestSize(display);
        // Request sizes are counted in units of 4 bytes, and 1024 bytes are kept back for the
        // request's own header. A limit of 65535 units gives 262140 - 1024 = 261116 bytes, just
        // under incrThreshold; larger limits are capped at incrThreshold.
        pieceLimit_ = std::min<std::size_t>(incrThreshold, static_cast<std::size_t>(maximumRequestUnits) * 4 - 1024);
        XFlush(display);
    }
    // Started last, because the thread reads the window, the pipe and the piece limit without
    // taking mutex_.
    thread_ = std::thread([this] { run(); });
}

X11ClipboardOwner::~X11ClipboardOwner() {
    if (!connection_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    // The thread uses the window and both pipe ends until it returns, so they may go only after
    // the join. Destroying the window also makes the server drop any selection it still owns.
    thread_.join();
    {
        const auto lock = connection_->lock();
        XDestroyWindow(connection_->display(), window_);
        XFlush(connection_->display());
    }
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void X11ClipboardOwner::wake() {
    const char byte = 1;
    // The pipe does not block. If it is full the write fails, but then unread bytes are already
    // there to wake the thread, so the result does not matter.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

// Queues the command and waits up to 3000 + 2000 = 5000 ms for the thread to mark it done. The
// command is shared because a caller that stops waiting leaves it with the thread, which may still
// carry it out; false therefore does not prove that nothing changed.
bool X11ClipboardOwner::submit(const std::shared_ptr<Command>& command) {
    if (!connection_) return false;
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    commands_.push_back(command);
    wake();
    changed_.wait_for(lock, commandWait + managerWait, [&] { return command->done; });
    return command->done && command->succeeded;
}

bool X11ClipboardOwner::serve(std::vector<X11ClipboardTarget> targets, std::optional<int> onlyFor) {
    auto command = std::make_shared<Command>();
    command->targets = std::move(targets);
    command->onlyFor = onlyFor;
    return submit(command);
}

bool X11ClipboardOwner::takeOver(XWindowId window, std::vector<X11ClipboardTarget> targets) {
    auto command = std::make_shared<Command>();
    command->targets = std::move(targets);
    // Still a serve command, as kind keeps its default; takeOwnership() branches on this field.
    command->takingOverFrom = window;
    return submit(command);
}

bool X11ClipboardOwner::clear() {
    auto command = std::make_shared<Command>();
    command->kind = Command::Kind::clear;
    return submit(command);
}

bool X11ClipboardOwner::release() {
    auto command = std::make_shared<Command>();
    command->kind = Command::Kind::clear;
    command->onlyIfOurs = true;
    return submit(command);
}

bool X11ClipboardOwner::handToClipboardManager() {
    auto command = std::make_shared<Command>();
    command->kind = Command::Kind::handToManager;
    return submit(command);
}

// Each request wakes this loop, which then works out the end of the quiet time again. With
// readerQuiet at 300 ms, a content read at 0 ms followed by another request at 200 ms returns true
// at 500 ms, unless the deadline comes first.
bool X11ClipboardOwner::waitForReadBy(int pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    const auto isTarget = [&](const std::optional<int>& reader) { return !reader || *reader == pid; };
    const auto readByTarget = [&] { return std::any_of(readers_.begin(), readers_.end(), isTarget); };
    for (;;) {
        if (!owning_ || stopping_) return readByTarget();
        const auto now = std::chrono::steady_clock::now();
        // The minimum stands for no request yet and must not enter the subtraction below, which
        // would overflow. It cannot: readByTarget() is tested first, and noteRequest() records a
        // reader and its time under one lock, so a known reader has a time.
        auto quietFrom = std::chrono::steady_clock::time_point::min();
        for (const auto& [reader, time] : lastRequests_) {
            if (isTarget(reader)) quietFrom = std::max(quietFrom, time);
        }
        if (readByTarget() && now - quietFrom >= readerQuiet) return true;
        if (now >= deadline) return readByTarget();
        changed_.wait_until(lock, readByTarget() ? std::min(deadline, quietFrom + readerQuiet) : deadline);
    }
}

void X11ClipboardOwner::waitWhileOwning() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !owning_ || stopping_; });
}

bool X11ClipboardOwner::waitWhileOwning(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // wait_for() returns the predicate's value, so the negation is true just when the time ran out
    // with the clipboard still ours.
    return !changed_.wait_for(lock, timeout, [&] { return !owning_ || stopping_; });
}

bool X11ClipboardOwner::serverGone() {
    std::lock_guard lock(mutex_);
    return serverGone_;
}

std::optional<std::vector<X11ClipboardTarget>> X11ClipboardOwner::served() {
    std::lock_guard lock(mutex_);
    if (!owning_) return std::nullopt;
    return servedTargets_;
}

// One round sleeps in poll(), handles the queued X events, fails an overdue command, starts the
// next one and drops stalled transfers. No lock is held during the sleep, so callers can queue
// commands meanwhile.
void X11ClipboardOwner::run() {
    Display* display = connection_->display();
    int sleepMilliseconds = 0;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN | POLLRDHUP, 0}, {wakeRead_, POLLIN, 0}};
        ::poll(fds, 2, sleepMilliseconds);
        char drained[64];
        // Emptied before the queue is looked at. submit() queues first and writes second, so a
        // byte swallowed here belongs to a command that is already visible below, and a later one
        // leaves its byte for the next poll().
        while (::read(wakeRead_, drained, sizeof drained) > 0) {
        }
        const auto lock = connection_->lock();
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        // A server that has gone leaves the socket readable for ever: what
        // we owned has gone with it, and nothing is left to serve.
        if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            std::lock_guard stateLock(mutex_);
            serverGone_ = true;
            stopping_ = true;
            owning_ = false;
            servedTargets_.clear();
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (current_ && now >= currentDeadline_) {
            // A late answer from the manager must not finish whichever command comes next.
            awaitingManager_ = false;
            finishCommand(false);
        }
        if (!current_) {
            std::shared_ptr<Command> next;
            {
                std::lock_guard commandsLock(mutex_);
                if (!commands_.empty()) {
                    next = commands_.front();
                    commands_.pop_front();
                }
            }
            if (next) startCommand(next);
        }
        // Runs backwards because endTransfer() erases the entry, which would shift the ones still
        // to be checked.
        for (std::size_t index = transfers_.size(); index-- > 0;) {
            if (now >= transfers_[index].deadline) {
                // The requestor may have closed its window, and endTransfer() may still change the
                // event mask on it.
                X11ErrorTrap trap(display);
                endTransfer(index);
                trap.sync();
            }
        }
        XFlush(display);
        // Round trips may have queued events that the socket no longer shows.
        if (XQLength(display) > 0) {
            sleepMilliseconds = 0;
        } else if (current_ || !transfers_.empty()) {
            sleepMilliseconds = deadlineCheckMilliseconds;
        } else {
            sleepMilliseconds = -1;
        }
    }
    // Whoever still waits hears that nothing was done.
    std::lock_guard lock(mutex_);
    // succeeded stays false, so submit() reports failure to these callers.
    if (current_) current_->done = true;
    for (const auto& command : commands_) command->done = true;
    commands_.clear();
    current_.reset();
    changed_.notify_all();
}

// Only asks for a timestamp. Appending zero bytes leaves the property's contents alone but still
// makes the server send a PropertyNotify with its current time, and handle() does the actual work
// when that arrives.
void X11ClipboardOwner::startCommand(const std::shared_ptr<Command>& command) {
    current_ = command;
    currentDeadline_ = std::chrono::steady_clock::now() + ownershipWait;
    XChangeProperty(connection_->display(), window_, connection_->atom(timeProperty), XA_STRING, 8, PropModeAppend,
                    nullptr, 0);
}

// Takes mutex_ itself, so it must not be called with it held. The waiting caller has its own
// pointer to the command, which therefore outlives the reset.
void X11ClipboardOwner::finishCommand(bool succeeded) {
    std::lock_guard lock(mutex_);
    current_->done = true;
    current_->succeeded = succeeded;
    current_.reset();
    changed_.notify_all();
}

void X11ClipboardOwner::handle(XEvent& event) {
    Display* display = connection_->display();
    const Atom clipboard = connection_->atom(selection_);
    switch (event.type) {
    case PropertyNotify: {
        const XPropertyEvent& change = event.xproperty;
        if (change.window == window_) {
            // While the manager's answer is pending, current_ is still set; another notice must
            // not send the request a second time.
            if (change.atom != connection_->atom(timeProperty) || !current_ || awaitingManager_) return;
            switch (current_->kind) {
            case Command::Kind::clear: {
                // Letting go of our own must not take another client's.
                if (current_->onlyIfOurs) XGrabServer(display);
                if (!current_->onlyIfOurs || XGetSelectionOwner(display, clipboard) == window_) {
                    XSetSelectionOwner(display, clipboard, None, change.time);
                }
                // XSetSelectionOwner() returns no verdict, and the server ignores a request with
                // an outdated time, so the outcome is read back.
                const Window owner = XGetSelectionOwner(display, clipboard);
                if (current_->onlyIfOurs) XUngrabServer(display);
                lostOwnership();
                // clear() succeeds only when nobody owns the selection; release() also succeeds
                // when another client does, since that one was to be left alone.
                finishCommand(owner == None || (current_->onlyIfOurs && owner != window_));
                return;
            }
            case Command::Kind::serve:
                takeOwnership(change.time);
                return;
            case Command::Kind::handToManager:
                askClipboardManager(change.time);
                return;
            }
            return;
        }
        // A deletion is the requestor's sign that it has taken the last piece. Our own writes to
        // the property raise notices too, with another state.
        if (change.state != PropertyDelete) return;
        for (std::size_t index = 0; index < transfers_.size(); ++index) {
            if (transfers_[index].requestor == change.window && transfers_[index].property == change.atom) {
                X11ErrorTrap trap(display);
                sendPiece(transfers_[index]);
                if (transfers_[index].finished) endTransfer(index);
                trap.sync();
                return;
            }
        }
        return;
    }
    case SelectionClear:
        if (event.xselectionclear.selection != clipboard) return;
        // A notice from before we took it again says nothing; ask the server.
        if (XGetSelectionOwner(display, clipboard) == window_) return;
        lostOwnership();
        return;
    case SelectionNotify: {
        const XSelectionEvent& notice = event.xselection;
        // Only the answer to the request that is still open counts; one that comes after the
        // deadline is dropped here.
        if (!awaitingManager_ || notice.requestor != window_ ||
            notice.selection != connection_->atom("CLIPBOARD_MANAGER")) {
            return;
        }
        awaitingManager_ = false;
        XDeleteProperty(display, window_, connection_->atom(saveProperty));
        finishCommand(notice.property != None);
        return;
    }
    case SelectionRequest:
        answer(event);
        return;
    }
}

void X11ClipboardOwner::takeOwnership(unsigned long time) {
    Display* display = connection_->display();
    const Atom clipboard = connection_->atom(selection_);
    if (current_->takingOverFrom) {
        // Nobody may copy between our look at the owner and our taking it.
        XGrabServer(display);
        if (XGetSelectionOwner(display, clipboard) == *current_->takingOverFrom) {
            XSetSelectionOwner(display, clipboard, window_, time);
        }
        XUngrabServer(display);
    } else {
        XSetSelectionOwner(display, clipboard, window_, time);
    }
    // Covers both branches: the take-over may have found another owner and set nothing, and the
    // server may have ignored the request. On failure the contents and the served state stay as
    // they were.
    const bool owned = XGetSelectionOwner(display, clipboard) == window_;
    if (owned) {
        contents_.clear();
        for (const X11ClipboardTarget& target : current_->targets) {
            if (!target.data) continue;
            // The bytes sit behind a shared pointer, so a transfer already under way keeps its old
            // data when contents_ is replaced.
            contents_.push_back({target.name, connection_->atom(target.name),
                                 std::make_shared<const std::vector<std::uint8_t>>(*target.data)});
        }
        ownedSince_ = time;
        onlyFor_ = current_->onlyFor;
        // This lock ends with the block, before finishCommand() takes the same mutex.
        std::lock_guard lock(mutex_);
        owning_ = true;
        // Kept as given, including targets without data, which contents_ leaves out.
        servedTargets_ = current_->targets;
        readers_.clear();
        lastRequests_.clear();
    }
    finishCommand(owned);
}

// The clipboard-manager convention: the manager copies every target we name
// in the property from us, takes the clipboard itself and then answers.
void X11ClipboardOwner::askClipboardManager(unsigned long time) {
    Display* display = connection_->display();
    bool owning = false;
    {
        std::lock_guard lock(mutex_);
        owning = owning_;
    }
    // With nothing to hand over or no manager running, the command fails now instead of waiting
    // out managerWait.
    if (!owning || XGetSelectionOwner(display, connection_->atom("CLIPBOARD_MANAGER")) == None) {
        finishCommand(false);
        return;
    }
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits; an array
    // of 32-bit integers would be misread there.
    std::vector<long> atoms;
    for (const Content& content : contents_) atoms.push_back(static_cast<long>(content.atom));
    XChangeProperty(display, window_, connection_->atom(saveProperty), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XConvertSelection(display, connection_->atom("CLIPBOARD_MANAGER"), connection_->atom("SAVE_TARGETS"),
                      connection_->atom(saveProperty), window_, time);
    // The command stays open while the loop keeps running, which it must: the manager now sends us
    // requests for each target. SelectionNotify ends the command, or else the new deadline, which
    // replaces the shorter one from startCommand().
    awaitingManager_ = true;
    currentDeadline_ = std::chrono::steady_clock::now() + managerWait;
}

// Leaves transfers_ alone: those in progress hold their own data and may finish after the
// selection has gone to another client.
void X11ClipboardOwner::lostOwnership() {
    contents_.clear();
    onlyFor_.reset();
    std::lock_guard lock(mutex_);
    owning_ = false;
    servedTargets_.clear();
    readers_.clear();
    lastRequests_.clear();
    changed_.notify_all();
}

void X11ClipboardOwner::answer(const XEvent& event) {
    Display* display = connection_->display();
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    // None tells the requestor that it was refused. It is replaced only once convert() has stored
    // an answer.
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    bool owning = false;
    {
        std::lock_guard lock(mutex_);
        owning = owning_;
    }
    contentConverted_ = false;
    // Before the trap: the owner look-up sets traps of its own.
    const std::optional<int> pid = windowOwnerPid(*connection_, request.requestor);
    // A reader whose process is unknown is let through; only one known to be a different process
    // is refused.
    const bool allowed = !onlyFor_ || !pid || *pid == *onlyFor_;
    {
        // The requestor's window may go at any moment.
        X11ErrorTrap trap(display);
        // A request stamped before we became owner was meant for the previous one: with
        // ownedSince_ at 5000, time 4990 is refused and 5000 is served. CurrentTime carries no
        // stamp and passes.
        const bool ours = owning && allowed && request.selection == connection_->atom(selection_) &&
                          request.owner == window_ && (request.time == CurrentTime || request.time >= ownedSince_);
        // Clients from before ICCCM name no property: the target is the property.
        const Atom property = request.property != None ? request.property : request.target;
        if (ours && convert(request.requestor, request.target, property, 0)) reply.xselection.property = property;
        // Sent after the property is written, because the requestor reads it as soon as this
        // arrives. Refusals are sent as well, so that nobody waits in vain.
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        trap.sync();
    }
    // Refused requests and mere questions such as TARGETS are noted too: they extend the quiet
    // time that waitForReadBy() looks for, but do not count as a read.
    noteRequest(pid, contentConverted_);
}

void X11ClipboardOwner::noteRequest(const std::optional<int>& pid, bool content) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // A few processes read a clipboard, however often they read it.
    if (content && std::find(readers_.begin(), readers_.end(), pid) == readers_.end()) readers_.push_back(pid);
    // Empty ids compare equal, so all readers of unknown process share one entry.
    const auto known = std::find_if(lastRequests_.begin(), lastRequests_.end(),
                                    [&](const auto& request) { return request.first == pid; });
    if (known == lastRequests_.end()) {
        lastRequests_.emplace_back(pid, now);
    } else {
        known->second = now;
    }
    changed_.notify_all();
}

// Stores the answer on the requestor's window and returns true, or returns false for a refusal.
// The caller must hold an error trap, since that window can vanish. depth is 0 for a direct
// request and 1 for a pair inside MULTIPLE, which may not contain another MULTIPLE.
bool X11ClipboardOwner::convert(XWindowId requestor, XAtomId target, XAtomId property, int depth) {
    Display* display = connection_->display();
    if (property == None) return false;
    if (target == connection_->atom("TARGETS")) {
        std::vector<long> atoms = {static_cast<long>(connection_->atom("TARGETS")),
                                   static_cast<long>(connection_->atom("TIMESTAMP")),
                                   static_cast<long>(connection_->atom("MULTIPLE"))};
        for (const Content& content : contents_) atoms.push_back(static_cast<long>(content.atom));
        XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        return true;
    }
    if (target == connection_->atom("TIMESTAMP")) {
        const long time = static_cast<long>(ownedSince_);
        XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    if (target == connection_->atom("MULTIPLE")) {
        // Pairs of target and property; a pair we cannot convert gets None.
        if (depth > 0) return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, requestor, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success ||
            !data || format != 32) {
            if (data) XFree(data);
            return false;
        }
        // Format 32 data comes back as longs. They are copied so that Xlib's buffer can be freed
        // before the nested conversions.
        std::vector<long> pairs(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        XFree(data);
        // An odd atom at the end has no partner and is skipped: of five atoms, the pairs at 0 and
        // 2 are converted.
        for (std::size_t index = 0; index + 1 < pairs.size(); index += 2) {
            if (!convert(requestor, static_cast<XAtomId>(pairs[index]), static_cast<XAtomId>(pairs[index + 1]),
                         depth + 1)) {
                pairs[index + 1] = None;
            }
        }
        // Written back with the refused pairs marked, which is how the requestor learns which ones
        // failed.
        XChangeProperty(display, requestor, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        return true;
    }
    const auto content = std::find_if(contents_.begin(), contents_.end(),
                                      [&](const Content& candidate) { return candidate.atom == target; });
    if (content == contents_.end()) return false;
    contentConverted_ = true;
    // TEXT leaves the encoding to the owner; ours is UTF-8.
    const Atom type = content->name == "TEXT" ? connection_->atom("UTF8_STRING") : content->atom;
    if (content->data->size() <= pieceLimit_) {
        XChangeProperty(display, requestor, property, type, 8, PropModeReplace, content->data->data(),
                        static_cast<int>(content->data->size()));
        return true;
    }
    // INCR: announce the size, then one piece each time the requestor
    // deletes the property.
    const auto existing = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& transfer) {
        return transfer.requestor == requestor && transfer.property == property;
    });
    // A new request for the same property replaces the old transfer; otherwise the next deletion
    // would match the old entry and send its data.
    if (existing != transfers_.end()) transfers_.erase(existing);
    // Needed to see the requestor delete the property. Event masks are kept per client, so its own
    // selection is not disturbed.
    XSelectInput(display, requestor, PropertyChangeMask);
    const long size = static_cast<long>(content->data->size());
    XChangeProperty(display, requestor, property, connection_->atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(
        {requestor, property, type, content->data, 0, false, std::chrono::steady_clock::now() + incrWait});
    return true;
}

// Sends the next piece; an empty one closes the transfer. With a limit of 262144, contents of
// 600000 bytes go out as 262144, 262144, 75712 and 0 bytes, and only the last sets finished. The
// deadline is renewed each time, so incrWait limits the pause between pieces and not the whole
// transfer.
void X11ClipboardOwner::sendPiece(Transfer& transfer) {
    const std::size_t piece = std::min(pieceLimit_, transfer.data->size() - transfer.offset);
    XChangeProperty(connection_->display(), transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                    transfer.data->data() + transfer.offset, static_cast<int>(piece));
    transfer.offset += piece;
    transfer.finished = piece == 0;
    transfer.deadline = std::chrono::steady_clock::now() + incrWait;
}

void X11ClipboardOwner::endTransfer(std::size_t index) {
    const XWindowId requestor = transfers_[index].requestor;
    transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
    const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                  [&](const Transfer& transfer) { return transfer.requestor == requestor; });
    // One requestor can have several transfers at once, for instance through MULTIPLE; dropping
    // the mask while another is running would hide the deletions that drive it.
    if (!more) XSelectInput(connection_->display(), requestor, NoEventMask);
}

} // namespace quillonix::platform::linux_desktop
