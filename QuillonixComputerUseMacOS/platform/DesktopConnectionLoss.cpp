/*
 * Records the first reported loss and passes it to the installed handler, whichever of the two
 * arrives first. Both paths copy what they need under one lock and call the handler after
 * releasing it, so a handler may call back into this class.
 */
#include "platform/DesktopConnectionLoss.h"

#include <atomic>
#include <mutex>

namespace quillonix::platform {

namespace {

std::mutex& handlerLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& installedHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

std::atomic<bool> lost{false};
std::string firstDescription;  // guarded by handlerLock, set once

} // namespace

void DesktopConnectionLoss::setHandler(std::function<void(const std::string& description)> handler) {
    std::string description;
    {
        std::lock_guard lock(handlerLock());
        installedHandler() = handler;
        // After a loss, each further setHandler call delivers the description again, on the thread
        // that sets the handler.
        if (!lost.load()) return;
        description = firstDescription;
    }
    // Lost before anyone listened: the new handler still hears of it.
    if (handler) handler(description);
}

void DesktopConnectionLoss::report(const std::string& description) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(handlerLock());
        // exchange returns the previous value, so of several racing reports only the one that saw
        // false goes on.
        if (lost.exchange(true)) return;
        firstDescription = description;
        handler = installedHandler();
    }
    if (handler) handler(description);
}

bool DesktopConnectionLoss::happened() {
    return lost.load();
}

// The installed handler stays in place and will hear the next report.
void DesktopConnectionLoss::resetForTesting() {
    std::lock_guard lock(handlerLock());
    lost.store(false);
    firstDescription.clear();
}

} // namespace quillonix::platform
